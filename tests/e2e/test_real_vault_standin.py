"""The vault stand-in tells the truth: every form of client call tarn runs,
each success and each failure tarn tells apart, run against the stand-in and
against the real client and server (an OpenBao dev server), comparing the
exit status, the shape of stdout and the stderr lines tarn looks for.

What a real server cannot be made to do on cue (a sealed server, throttling,
the N-th call failing) is the stand-in's alone and is not compared here; a
refusal by policy is compared, the stand-in told to refuse as the server's
policy does."""
import json
import os
import re
import subprocess
import sys

import harness
import real_vault

# The texts tarn searches a client's stderr for.
MATCHED = ["No value found at", "check-and-set parameter did not match the current version", "* permission denied",
           "Code: 403"]
DENIED = object()  # the token: one whose policy refuses the call's path
NO_ACCESS = object()  # the token: one with no rights under the mount at all

# (name, arguments, secrets stored first (None: written, then its latest
#  version deleted), the token ("full", "readonly", "nodestroy", DENIED,
#  NO_ACCESS or None for none), how stdout is compared); a case whose name
#  ends in "refused" has the stand-in refuse as the server's policy does)
CASES = [
    ("token lookup", ["token", "lookup", "-format=json"], {}, "full", "object"),
    ("token lookup without a token", ["token", "lookup", "-format=json"], {}, None, "exact"),
    ("list a folder", ["kv", "list", "-format=json", "secret/truth"],
     {"secret/truth/a": {"k": "v"}, "secret/truth/sub/b": {"k": "v"}, "secret/truth/gone": None}, "full", "json"),
    ("list an absent folder", ["kv", "list", "-format=json", "secret/truth/none"], {}, "full", "exact"),
    ("list refused", ["kv", "list", "-format=json", "secret/truth"], {"secret/truth/a": {"k": "v"}}, DENIED,
     "exact"),
    ("list with no access refused", ["kv", "list", "-format=json", "secret/truth"], {"secret/truth/a": {"k": "v"}},
     NO_ACCESS, "exact"),
    ("list without a token", ["kv", "list", "-format=json", "secret/truth"], {"secret/truth/a": {"k": "v"}}, None,
     "exact"),
    ("get", ["kv", "get", "-format=json", "secret/truth/a"], {"secret/truth/a": {"k": "v", "e": ""}}, "full",
     "json"),
    ("get an absent secret", ["kv", "get", "-format=json", "secret/truth/none"], {}, "full", "exact"),
    ("get a deleted secret", ["kv", "get", "-format=json", "secret/truth/gone"], {"secret/truth/gone": None}, "full",
     "json"),
    ("get refused", ["kv", "get", "-format=json", "secret/truth/a"], {"secret/truth/a": {"k": "v"}}, DENIED,
     "exact"),
    ("get with no access refused", ["kv", "get", "-format=json", "secret/truth/a"], {"secret/truth/a": {"k": "v"}},
     NO_ACCESS, "exact"),
    ("get without a token", ["kv", "get", "-format=json", "secret/truth/a"], {"secret/truth/a": {"k": "v"}}, None,
     "exact"),
    ("put", ["kv", "put", "secret/truth/a", "k=@FILE", "m=@FILE"], {}, "full", "put"),
    ("put over a secret", ["kv", "put", "secret/truth/a", "k=@FILE"], {"secret/truth/a": {"old": "x"}}, "full",
     "put"),
    ("put -cas at the current version", ["kv", "put", "-cas=1", "secret/truth/a", "k=@FILE"],
     {"secret/truth/a": {"old": "x"}}, "full", "put"),
    ("put -cas=0 where the secret exists", ["kv", "put", "-cas=0", "secret/truth/a", "k=@FILE"],
     {"secret/truth/a": {"old": "x"}}, "full", "exact"),
    ("put -cas=0 where it does not", ["kv", "put", "-cas=0", "secret/truth/new", "k=@FILE"], {}, "full", "put"),
    ("put of a malformed pair", ["kv", "put", "secret/truth/a", "nopair"], {}, "full", "exact"),
    ("put refused", ["kv", "put", "secret/truth/a", "k=@FILE"], {}, "readonly", "exact"),
    ("delete", ["kv", "delete", "secret/truth/a"], {"secret/truth/a": {"k": "v"}}, "full", "exact"),
    ("delete of nothing", ["kv", "delete", "secret/truth/none"], {}, "full", "exact"),
    ("metadata delete", ["kv", "metadata", "delete", "secret/truth/a"], {"secret/truth/a": {"k": "v"}}, "full",
     "exact"),
    ("metadata delete refused", ["kv", "metadata", "delete", "secret/truth/a"], {"secret/truth/a": {"k": "v"}},
     "nodestroy", "exact"),
    ("sign", ["write", "-field=signed_key", "ssh-client-signer/sign/ec2-user", "public_key=PUB"], {}, "full", "cert"),
    ("sign refused", ["write", "-field=signed_key", "ssh-client-signer/sign/ec2-user", "public_key=PUB"], {},
     "readonly", "exact"),
    ("status", ["status"], {}, "full", "status"),
    ("mount look-up", ["read", "-format=json", "sys/internal/ui/mounts/secret/truth/a"], {}, "full", "mount"),
    ("mount look-up without a token", ["read", "-format=json", "sys/internal/ui/mounts/secret/truth/a"], {}, None,
     "exact"),
    ("put of a JSON object on stdin", ["kv", "put", "secret/truth/a", "-"], {}, "full", "put"),
    ("put -cas of a JSON object on stdin", ["kv", "put", "-cas=1", "secret/truth/a", "-"],
     {"secret/truth/a": {"old": "x"}}, "full", "put"),
    ("sign a key from stdin", ["write", "-field=signed_key", "ssh-client-signer/sign/ec2-user", "public_key=-"], {},
     "full", "cert"),
]

# The same calls on a KV version 1 mount at "secret" (as CASES).
V1_CASES = [
    ("mount look-up", ["read", "-format=json", "sys/internal/ui/mounts/secret/truth/a"], {}, "full", "mount"),
    ("list a folder", ["kv", "list", "-format=json", "secret/truth"],
     {"secret/truth/a": {"k": "v"}, "secret/truth/sub/b": {"k": "v"}}, "full", "json"),
    ("list an absent folder", ["kv", "list", "-format=json", "secret/truth/none"], {}, "full", "exact"),
    ("get", ["kv", "get", "-format=json", "secret/truth/a"], {"secret/truth/a": {"k": "v", "e": "", "n": 3}},
     "full", "json1"),
    ("get an absent secret", ["kv", "get", "-format=json", "secret/truth/none"], {}, "full", "exact"),
    ("get without a token", ["kv", "get", "-format=json", "secret/truth/a"], {"secret/truth/a": {"k": "v"}}, None,
     "exact"),
    ("put of a JSON object on stdin", ["kv", "put", "secret/truth/a", "-"], {}, "full", "exact"),
    ("put -cas=0 where the secret exists", ["kv", "put", "-cas=0", "secret/truth/a", "-"],
     {"secret/truth/a": {"old": "x"}}, "full", "exact"),
    ("put of a value from stdin", ["kv", "put", "secret/truth/a", "k=-"], {}, "full", "exact"),
    ("put refused", ["kv", "put", "secret/truth/a", "-"], {}, "readonly", "exact"),
    ("delete", ["kv", "delete", "secret/truth/a"], {"secret/truth/a": {"k": "v"}}, "full", "exact"),
    ("metadata delete", ["kv", "metadata", "delete", "secret/truth/a"], {"secret/truth/a": {"k": "v"}}, "full",
     "exact"),
    ("patch", ["kv", "patch", "secret/truth/a", "k=w"], {"secret/truth/a": {"k": "v"}}, "full", "exact"),
]

# What a call reads on stdin: a whole secret for `kv put <path> -`, one
# value for `key=-`, the public key for `public_key=-`.
SECRET_JSON = json.dumps({"k": "line 1\nline 2", "n": 12345678901234567890, "b": False, "l": [1, "x", None],
                          "o": {"z": 1.5, "a": None}})

def shape(value):
    """The structure of a JSON value: objects by their keys, lists by their elements, scalars by type."""
    if isinstance(value, dict):
        return {k: shape(v) for k, v in value.items()}
    if isinstance(value, list):
        return [shape(v) for v in value]
    return type(value).__name__


def matched(stderr):
    return [text for text in MATCHED if text in stderr] + (["(empty)"] if not stderr.strip() else [])


def client_kind(r):
    """The kind of answer tarn reads from a client run: ok, absent, refused,
    conflict, sealed or error."""
    if r.returncode == 0:
        try:
            doc = json.loads(r.stdout)
            data = doc.get("data") if isinstance(doc, dict) else None
            if isinstance(data, dict) and data.get("data") is None and isinstance(data.get("metadata"), dict) \
                    and (data["metadata"].get("deletion_time") or data["metadata"].get("destroyed")):
                return "absent"
        except ValueError:
            pass
        return "ok"
    if "No value found at" in r.stderr or (r.returncode == 2 and r.stdout.strip() == "{}" and not r.stderr.strip()):
        return "absent"
    if "check-and-set parameter did not match the current version" in r.stderr:
        return "conflict"
    if "Vault is sealed" in r.stderr:
        return "sealed"
    if "Code: 403" in r.stderr or "* permission denied" in r.stderr:
        return "refused"
    return "error"


def http_kind(status, body):
    """The same for an HTTP answer, by the rules of tarn's HTTP transport."""
    try:
        doc = json.loads(body) if body.strip() else {}
    except ValueError:
        doc = None
    errors = doc.get("errors") if isinstance(doc, dict) else None
    if status in (200, 204):
        return "ok"
    if status == 404:
        data = doc.get("data") if isinstance(doc, dict) else None
        if not errors:
            return "absent"
        if isinstance(data, dict) and data.get("data") is None:
            return "absent"
    text = " ".join(errors) if isinstance(errors, list) else body
    if status == 400 and "check-and-set parameter did not match the current version" in text:
        return "conflict"
    if status == 503 and "Vault is sealed" in text:
        return "sealed"
    if status == 403:
        return "refused"
    return "error"


class StandinTellsTheTruth(harness.TarnTestCase):
    def setUp(self):
        super().setUp()
        self.vault = real_vault.shared()
        if self.vault is None:
            self.skipTest("bao is not installed (scripts/install-deps.sh)")
        self.file = os.path.join(self.sb.tmp, "value")
        with open(self.file, "w") as f:
            f.write("line 1\nline 2")
        key = os.path.join(self.sb.tmp, "key")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", key], check=True,
                       stdin=subprocess.DEVNULL)
        with open(key + ".pub") as f:
            self.pub = f.read()
        self.vault.bao("policy", "write", "denytruth", "-", input=real_vault.POLICIES["full"] + "".join(
            f'path "{p}" {{ capabilities = ["deny"] }}\n'
            for p in ("secret/data/truth/*", "secret/metadata/truth/*", "secret/metadata/truth")))
        self.special = {DENIED: self.vault.token_create("denytruth"), NO_ACCESS: self.vault.token_create("default")}

    def args(self, args):
        return [a.replace("@FILE", "@" + self.file).replace("public_key=PUB", "public_key=" + self.pub) for a in args]

    def input_for(self, args):
        if "public_key=-" in args:
            return self.pub
        if args[:2] == ["kv", "put"] and args[-1] == "-":
            return SECRET_JSON
        if args[:1] == ["kv"] and any(a.endswith("=-") for a in args):
            return "line 1\nline 2"
        return None

    def seed(self, secrets, keep):
        """Stores `secrets` on the real server (None: a secret whose latest
        version is deleted), over what is there when `keep`, else from empty."""
        if not keep:
            self.vault.wipe("secret/truth")
        for path, fields in secrets.items():
            self.vault.put(path, fields or {"k": "v"})
            if fields is None:
                self.vault.bao("kv", "delete", path)

    def run_real(self, args, secrets, token, keep=False):
        self.seed(secrets, keep)
        home = os.path.join(self.sb.root, "real-home")
        os.makedirs(home, exist_ok=True)
        token_file = os.path.join(home, ".vault-token")
        if os.path.exists(token_file):
            os.remove(token_file)
        if token is not None:
            with open(token_file, "w") as f:
                f.write(self.special.get(token) or self.vault.tokens[token])
        env = real_vault.clean_env({"HOME": home, "VAULT_ADDR": self.vault.addr, "PATH": "/usr/bin:/bin"})
        given = self.input_for(args)
        return subprocess.run([self.vault.bao_bin, *self.args(args)], capture_output=True, text=True, env=env,
                              input=given, stdin=subprocess.DEVNULL if given is None else None, timeout=60)

    def run_standin(self, args, secrets, token, refused, server="denied", version=2):
        state = os.path.join(self.sb.root, "standin-state")
        subprocess.run(["rm", "-rf", state], check=True)
        os.makedirs(state)
        kv = {}
        for path, fields in secrets.items():
            kv[path] = fields
        with open(os.path.join(state, "kv.json"), "w") as f:
            json.dump(kv, f)
        if token is not None:
            open(os.path.join(state, "token"), "w").close()
        if version == 1:
            with open(os.path.join(state, "kv_version"), "w") as f:
                f.write("1\n")
        # A policy's refusal of this one call: the stand-in is told to answer as the server does.
        if refused or server != "denied":
            with open(os.path.join(state, "fail.json"), "w") as f:
                json.dump([{"match": args[:2], "server": "no-access" if token is NO_ACCESS else server}], f)
        env = {"PATH": os.path.dirname(sys.executable) + ":/usr/bin:/bin",
               "VAULT_STANDIN_DIR": state, "VAULT_ADDR": self.vault.addr, "HOME": self.sb.home}
        given = self.input_for(args)
        return subprocess.run([os.path.join(harness.STANDINS, "vault"), *self.args(args)], capture_output=True,
                              text=True, env=env, input=given, stdin=subprocess.DEVNULL if given is None else None,
                              timeout=60)

    def http_request(self, args, version=2):
        """The request tarn's HTTP transport makes for the client call `args`
        (method, API path, JSON body); None for a call that stays with the
        client or that it refuses before any request."""
        def kv_path(path, part):
            rest = path[len("secret/"):]
            return f"secret/{rest}" if version == 1 else f"secret/{part}/{rest}"
        args = self.args(args)
        if args[:2] == ["token", "lookup"]:
            return "GET", "auth/token/lookup-self", None
        if args[:1] == ["read"]:
            return "GET", args[-1], None
        if args[:2] == ["kv", "list"]:
            return "LIST", kv_path(args[-1], "metadata"), None
        if args[:2] == ["kv", "get"]:
            return "GET", kv_path(args[-1], "data"), None
        if args[:2] == ["kv", "delete"]:
            return "DELETE", kv_path(args[-1], "data"), None
        if args[:3] == ["kv", "metadata", "delete"]:
            # Version 1 has no metadata: tarn's destroy there is the plain delete, another row.
            return None if version == 1 else ("DELETE", kv_path(args[-1], "metadata"), None)
        if args[:2] == ["kv", "put"]:
            cas = next((int(a.split("=")[1]) for a in args if a.startswith("-cas=")), None)
            rest = [a for a in args[2:] if not a.startswith("-cas=")]
            path, pairs = rest[0], rest[1:]
            if any("=" not in p and p != "-" for p in pairs):
                return None  # the client refuses a malformed pair itself
            if pairs == ["-"]:
                fields = json.loads(SECRET_JSON)
            else:
                fields = {}
                for p in pairs:
                    k, v = p.split("=", 1)
                    fields[k] = "line 1\nline 2" if v.startswith("@") or v == "-" else v
            if version == 1:
                return "POST", kv_path(path, "data"), fields
            body = {"data": fields, **({"options": {"cas": cas}} if cas is not None else {})}
            return "POST", kv_path(path, "data"), body
        if args[:1] == ["write"] and "ssh-client-signer/sign/ec2-user" in args:
            return "POST", "ssh-client-signer/sign/ec2-user", {"public_key": self.pub}
        return None  # status, patch: the client's alone

    def run_http(self, request, secrets, token, keep=False):
        """The request against the real server, set up as run_real sets it up;
        (status, body)."""
        import urllib.error  # noqa: PLC0415
        import urllib.request  # noqa: PLC0415
        self.seed(secrets, keep)
        method, path, body = request
        url = f"{self.vault.addr}/v1/{path}" + ("?list=true" if method == "LIST" else "")
        headers = {"X-Vault-Request": "true"}
        if token is not None:
            headers["X-Vault-Token"] = self.special.get(token) or self.vault.tokens[token]
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(url, data=data, headers=headers, method="GET" if method == "LIST" else method)
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return r.status, r.read().decode()
        except urllib.error.HTTPError as e:
            return e.code, e.read().decode()

    def assertSameKind(self, args, real, secrets, token, version=2, keep=False):
        """The third column: tarn's HTTP request for the same call gives the
        same kind of answer as the client."""
        request = self.http_request(args, version)
        if request is None:
            return
        status, body = self.run_http(request, secrets, token, keep=keep)
        self.assertEqual(http_kind(status, body), client_kind(real),
                         f"HTTP {request[0]} {request[1]}: {status} {body}\nclient: {real!r}")

    def compare_out(self, how, real, standin):
        if how == "exact":
            self.assertEqual(standin.stdout, real.stdout)
            self.assertEqual(standin.stderr, real.stderr)
        elif how == "object":
            self.assertIsInstance(json.loads(real.stdout), dict)
            self.assertIsInstance(json.loads(standin.stdout), dict)
        elif how == "json":
            self.assertEqual(shape(json.loads(standin.stdout)), shape(json.loads(real.stdout)))
            # The values tarn reads, beyond their kinds.
            r, s = json.loads(real.stdout), json.loads(standin.stdout)
            if isinstance(r, dict):
                def read(doc):
                    meta = doc["data"]["metadata"]
                    return doc["data"]["data"], meta["version"], meta["destroyed"], bool(meta["deletion_time"])
                self.assertEqual(read(s), read(r))
            else:
                self.assertEqual(s, r)
        elif how == "json1":
            # A version 1 answer: the fields themselves under "data", nothing else.
            r, s = json.loads(real.stdout), json.loads(standin.stdout)
            self.assertEqual(shape(s), shape(r))
            self.assertEqual(s["data"], r["data"])
        elif how == "mount":
            # What tarn reads of the mount: its path, type and version.
            def read(doc):
                return doc["data"]["path"], doc["data"]["type"], doc["data"]["options"]
            self.assertEqual(read(json.loads(standin.stdout)), read(json.loads(real.stdout)))
        elif how == "put":
            # Not read by tarn, but shown to the user: the path and the new version.
            for out in (real.stdout, standin.stdout):
                self.assertRegex(out, r"Secret Path =*\nsecret/data/truth/\w+\n\n=+ Metadata =+\n")
            version = [re.search(r"^version +(\d+)$", o, re.M).group(1) for o in (real.stdout, standin.stdout)]
            self.assertEqual(version[1], version[0])
        elif how == "cert":
            for out in (real.stdout, standin.stdout):
                self.assertRegex(out, r"\Assh-ed25519-cert-v01@openssh.com \S+( \S+)?\n\Z")
        elif how == "status":
            for out in (real.stdout, standin.stdout):
                self.assertRegex(out, r"(?m)^Sealed +false$")

    def test_a_sealed_server(self):
        # Sealed on cue, then unsealed with the dev server's key: every call fails alike.
        key = re.search(r"Unseal Key: (\S+)", self.vault.read_log()).group(1)
        secrets = {"secret/truth/a": {"k": "v"}}
        self.vault.wipe("secret/truth")
        self.vault.put("secret/truth/a", {"k": "v"})
        self.vault.bao("operator", "seal")
        self.addCleanup(self.vault.bao, "operator", "unseal", key)
        for name, args, _, token, _ in CASES:
            # A malformed pair: the client refuses it before any request (the
            # stand-in's told failures come first).
            if name.endswith("refused") or token != "full" or args[0] == "status" or "malformed" in name:
                continue
            with self.subTest(name):
                real = self.run_real(args, {}, token, keep=True)
                standin = self.run_standin(args, secrets, token, refused=False, server="sealed")
                self.assertEqual((standin.returncode, standin.stdout, standin.stderr),
                                 (real.returncode, real.stdout, real.stderr))
                self.assertEqual(client_kind(real), "sealed" if args[:2] != ["token", "lookup"] else client_kind(real))
                self.assertSameKind(args, real, {}, token, keep=True)

    def test_every_call_on_a_version_1_mount(self):
        self.vault.mount_secret(1)
        self.addCleanup(self.vault.mount_secret, 2)
        for name, args, secrets, token, how in V1_CASES:
            with self.subTest(name):
                real = self.run_real(args, secrets, token)
                standin = self.run_standin(args, secrets, token, refused=name.endswith("refused"), version=1)
                detail = f"\nreal: {real!r}\nstand-in: {standin!r}"
                self.assertEqual(standin.returncode, real.returncode, "exit status" + detail)
                self.assertEqual(matched(standin.stderr), matched(real.stderr), "stderr" + detail)
                with self.subTest(name + ": stdout"):
                    self.compare_out(how, real, standin)
                with self.subTest(name + ": HTTP"):
                    self.assertSameKind(args, real, secrets, token, version=1)
                if real.returncode == 0 and args[:2] == ["kv", "put"]:
                    # The secret as written, every field of its own type.
                    self.assertEqual(self.standin_kv().get("secret/truth/a"), self.vault.get("secret/truth/a"))

    def standin_kv(self):
        with open(os.path.join(self.sb.root, "standin-state", "kv.json")) as f:
            return json.load(f)

    def test_every_call(self):
        for name, args, secrets, token, how in CASES:
            with self.subTest(name):
                real = self.run_real(args, secrets, token)
                standin = self.run_standin(args, secrets, token, refused=name.endswith("refused"))
                detail = f"\nreal: {real!r}\nstand-in: {standin!r}"
                self.assertEqual(standin.returncode, real.returncode, "exit status" + detail)
                self.assertEqual(matched(standin.stderr), matched(real.stderr), "stderr" + detail)
                with self.subTest(name + ": stdout"):
                    self.compare_out(how, real, standin)
                with self.subTest(name + ": HTTP"):
                    self.assertSameKind(args, real, secrets, token)


if __name__ == "__main__":
    harness.main()
