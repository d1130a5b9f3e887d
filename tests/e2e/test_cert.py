"""tarn cert status, renew and ensure: the certificate on its own, read with the
real ssh-keygen, signed by the vault stand-in's certificate authority."""
import json
import os
import re
import shutil
import subprocess
import tempfile
import time

import harness

SIGN = ["write", "-field=signed_key", "ssh-client-signer/sign/ec2-user"]
LOOKUP = ["token", "lookup", "-format=json"]
CERT = "~/.ssh/vault-ssh-cert.pub"
LOGIN_HINT = "tarn: the SSH certificate needs renewing and Vault needs a login: run `tarn vault login`\n"
LOGIN_HINT_KO = "tarn: SSH 인증서를 갱신해야 하는데 Vault 로그인이 필요합니다: `tarn vault login`을 실행하세요\n"


def keygen(*args):
    subprocess.run(["ssh-keygen", *args], check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


class CertCase(harness.TarnTestCase):
    def setUp(self):
        super().setUp()
        self.sb.vault_login()
        self.ca = os.path.join(self.sb.vault_state, "ca")  # the stand-in signs with this key
        keygen("-q", "-t", "ed25519", "-N", "", "-C", "stand-in CA", "-f", self.ca)
        os.makedirs(self.sb.path(".ssh"), mode=0o700)
        keygen("-q", "-t", "ed25519", "-N", "", "-C", "me@laptop", "-f", self.sb.path(".ssh", "vault-ssh"))
        self.sb.write(".tarn/config.yaml", "vault_addr: http://cfg:8200\nservers:\n  web: 10.0.0.1\n")

    def cert_path(self):
        return self.sb.path(".ssh", "vault-ssh-cert.pub")

    def place_cert(self, validity, *options, key="vault-ssh"):
        """Signs ~/.ssh/<key>.pub with the CA (ssh-keygen -V validity) into the certificate file."""
        pub = self.sb.path(".ssh", key + ".pub")
        if not os.path.exists(pub):
            keygen("-q", "-t", "ed25519", "-N", "", "-f", self.sb.path(".ssh", key))
        keygen("-q", "-s", self.ca, "-I", "placed id", "-n", "ec2-user", *options, "-V", validity, pub)
        os.replace(self.sb.path(".ssh", key + "-cert.pub"), self.cert_path())
        return self.sb.read(".ssh/vault-ssh-cert.pub")

    def validity(self):
        """(from, to) of the certificate as ssh-keygen -L shows them in UTC, in tarn's form."""
        info = subprocess.run(["ssh-keygen", "-L", "-f", self.cert_path()], capture_output=True, text=True,
                              check=True, env={**os.environ, "TZ": "UTC"}).stdout
        valid = next(line.split() for line in info.splitlines() if line.strip().startswith("Valid:"))
        return valid[2].replace("T", " ") + " UTC", valid[4].replace("T", " ") + " UTC"

    def sign_calls(self):
        return [c for c in self.sb.vault_calls() if c[:3] == SIGN]


class Status(CertCase):
    def test_a_usable_certificate(self):
        for lang, labels in (("en_US.UTF-8", ("Certificate", "Key ID", "Principals", "Valid from", "Valid to",
                                               "Time left", "Belongs to ~/.ssh/vault-ssh.pub: yes",
                                               "Reuse test: passed (used without a Vault run)")),
                             ("ko_KR.UTF-8", ("인증서", "키 ID", "주체", "유효 시작", "유효 종료", "남은 시간",
                                               "~/.ssh/vault-ssh.pub의 인증서: 예",
                                               "재사용 검사: 통과 (Vault 실행 없이 사용)"))):
            with self.subTest(lang):
                self.place_cert("-5m:+1h", "-n", "ec2-user,admin")
                start, end = self.validity()
                r = self.sb.run("cert", "status", lang=lang)
                self.assertRun(r, err="", code=0)
                lines = r.out.splitlines()
                self.assertEqual(lines[:5] + lines[6:], [f"{labels[0]}: {CERT}", f"{labels[1]}: placed id",
                                                        f"{labels[2]}: ec2-user, admin", f"{labels[3]}: {start}",
                                                        f"{labels[4]}: {end}", labels[6], labels[7]])
                self.assertRegex(lines[5], rf"^{labels[5]}: (59m \d+s|1h 0m)$")
        self.assertEqual(self.sb.vault_calls(), [])

    def test_the_certificate_s_own_words_reach_the_terminal_inert(self):
        # Key ID and principals are whatever was signed: an escape sequence in them is shown, not obeyed.
        pub = self.sb.path(".ssh", "vault-ssh.pub")
        keygen("-q", "-s", self.ca, "-I", "id\x1b]0;owned\x07\x1b[2J\u009b2J", "-n", "ec2-user,x\x1b[31m", "-V", "-5m:+1h", pub)
        os.replace(self.sb.path(".ssh", "vault-ssh-cert.pub"), self.cert_path())
        r = self.sb.run("cert", "status")
        self.assertEqual(r.code, 0, r)
        self.assertNotIn("\x1b", r.out + r.err)
        self.assertNotIn("\u009b", r.out + r.err)
        self.assertIn("Key ID: id?]0;owned??[2J?2J\n", r.out)
        self.assertIn("Principals: ec2-user, x?[31m\n", r.out)
        # The JSON form keeps the exact bytes, escaped as JSON escapes them.
        r = self.sb.run("cert", "status", "--json")
        self.assertEqual(r.code, 0, r)
        self.assertNotIn("\x1b", r.out)
        doc = json.loads(r.out)
        self.assertEqual((doc["key_id"], doc["principals"]), ("id\x1b]0;owned\x07\x1b[2J\u009b2J", ["ec2-user", "x\x1b[31m"]))

    def test_unusable_or_soon_ending_certificates(self):
        # (name, setup, state, stderr(validity), exit status); stdout always starts with the path.
        cases = [
            ("missing", lambda: None, "missing",
             lambda v: f"No SSH certificate at {CERT}: run 'tarn cert renew'\n", 1),
            ("expired", lambda: self.place_cert("-2h:-1h"), "expired",
             lambda v: f"The SSH certificate expired at {v[1]}\n", 1),
            ("not valid yet", lambda: self.place_cert("+1h:+2h"), "not_yet_valid",
             lambda v: f"The SSH certificate is not valid before {v[0]}\n", 1),
            ("another key's", lambda: self.place_cert("-5m:+1h", key="other"), "other_key",
             lambda v: "The SSH certificate is foreign: it certifies another key than ~/.ssh/vault-ssh.pub\n", 1),
            ("a host certificate", lambda: self.place_cert("-5m:+1h", "-h"), "host_certificate",
             lambda v: "The SSH certificate is foreign: it is a host certificate\n", 1),
            ("another principal", lambda: self.place_cert("-5m:+1h", "-n", "admin"), "no_principal",
             lambda v: "The SSH certificate is foreign: it does not name the principal ec2-user\n", 1),
            ("a public key, not a certificate",
             lambda: self.sb.write(".ssh/vault-ssh-cert.pub", self.sb.read(".ssh/vault-ssh.pub")), "malformed",
             lambda v: f"The SSH certificate at {CERT} is malformed: certificate: not a certificate type\n", 1),
            ("public key missing", lambda: (self.place_cert("-5m:+1h"), os.remove(self.sb.path(".ssh/vault-ssh.pub"))),
             "no_public_key", lambda v: "The SSH certificate cannot be checked: ~/.ssh/vault-ssh.pub is missing\n", 1),
            ("30 s left", lambda: self.place_cert("-1h:+30s"), "ends_soon", lambda v: "", 0),
        ]
        for name, setup, state, err, code in cases:
            with self.subTest(name):
                self.setUp()
                setup()
                v = self.validity() if os.path.exists(self.cert_path()) and state != "malformed" else None
                r = self.sb.run("cert", "status")
                self.assertRun(r, err=err(v), code=code)
                self.assertTrue(r.out.startswith(f"Certificate: {CERT}\n"), r)
                if code == 0:
                    self.assertTrue(r.out.endswith("Reuse test: not passed (the next connection signs a new one)\n"))
                j = self.sb.run("cert", "status", "--json")
                self.assertRun(j, err=err(v), code=code)
                doc = json.loads(j.out)
                self.assertEqual((doc["state"], doc["usable"], doc["passes_reuse_test"]), (state, code == 0, False))
                self.assertEqual(doc["problem"], err(v).rstrip("\n") or None)
                self.assertEqual(doc["path"], self.cert_path())
                # null when there was nothing to compare, false only for another key's certificate.
                belongs = {"missing": None, "malformed": None, "no_public_key": None, "other_key": False}
                self.assertIs(doc["belongs_to_key"], belongs.get(state, True))
                if state == "expired":
                    self.assertEqual(doc["seconds_left"], 0)
                elif "seconds_left" in doc:
                    self.assertTrue(0 < doc["seconds_left"] <= 7200, doc)

    def test_json_of_a_usable_certificate(self):
        self.place_cert("-5m:+1h")
        start, end = self.validity()
        r = self.sb.run("cert", "status", "--json")
        self.assertRun(r, err="", code=0)
        doc = json.loads(r.out)
        left = doc.pop("seconds_left")
        self.assertTrue(3500 <= left <= 3600, left)
        self.assertEqual(doc, {"path": self.cert_path(), "state": "valid", "usable": True, "passes_reuse_test": True,
                               "belongs_to_key": True, "public_key_path": self.sb.path(".ssh", "vault-ssh.pub"),
                               "key_id": "placed id", "principals": ["ec2-user"],
                               "valid_from": start.replace(" UTC", "Z").replace(" ", "T"),
                               "valid_to": end.replace(" UTC", "Z").replace(" ", "T"), "problem": None})
        self.place_cert("always:forever")
        doc = json.loads(self.sb.run("cert", "status", "--json").out)
        self.assertEqual((doc["valid_from"], doc["valid_to"], doc["seconds_left"]),
                         ("1970-01-01T00:00:00Z", None, None))
        r = self.sb.run("cert", "status")
        self.assertIn("Valid to: never expires\nTime left: never expires\n", r.out)


class Renew(CertCase):
    def test_signs_now_with_the_login_gate(self):
        cases = [
            ("logged in", True, "", [LOOKUP, SIGN]),
            ("token missing: the login runs first", False,
             "Vault authentication required. Starting OIDC login...\nSuccess! You are now authenticated.\n", [LOOKUP, ["login", "-method=oidc", "role=default"], SIGN]),
        ]
        for name, token, first, calls in cases:
            with self.subTest(name):
                self.setUp()
                self.sb.vault_login(valid=token)
                r = self.sb.run("cert", "renew", env={"VAULT_ADDR": "http://env:1"})
                _, end = self.validity()
                self.assertRun(r, out=first + f"Signing SSH certificate...\nNew SSH certificate, valid until {end}\n",
                               err="", code=0)
                self.assertEqual([c["args"][:3] if c["args"][:3] == SIGN else c["args"] for c in self.sb.vault_log()],
                                 calls)
                # The address `tarn vault login` logs in to, not the inherited one.
                self.assertEqual({c["vault_addr"] for c in self.sb.vault_log()}, {"http://cfg:8200"})
                self.assertEqual(self.sb.mode(".ssh/vault-ssh-cert.pub"), 0o600)
                self.assertEqual(self.sb.run("cert", "status").code, 0)

    def test_first_use_makes_the_key_pair(self):
        for lang, created in (("en_US.UTF-8", "Created the SSH key pair ~/.ssh/vault-ssh (ed25519)\n"),
                              ("ko_KR.UTF-8", "SSH 키 쌍 ~/.ssh/vault-ssh을(를) 만들었습니다 (ed25519)\n")):
            with self.subTest(lang):
                self.setUp()
                shutil.rmtree(self.sb.path(".ssh"))
                r = self.sb.run("cert", "renew", lang=lang)
                self.assertEqual((r.code, r.err), (0, ""), r)
                self.assertTrue(r.out.startswith(created), r)
                self.assertEqual([c[:3] for c in self.sb.vault_calls()], [LOOKUP, SIGN])
                self.assertEqual((self.sb.mode(".ssh/vault-ssh"), self.sb.mode(".ssh") & 0o077), (0o600, 0))
                derived = subprocess.run(["ssh-keygen", "-y", "-P", "", "-f", self.sb.path(".ssh", "vault-ssh")],
                                         capture_output=True, text=True, check=True).stdout
                self.assertEqual(derived.split()[:2], self.sb.read(".ssh/vault-ssh.pub").split()[:2])
                self.assertEqual(derived.split()[0], "ssh-ed25519")
                self.assertEqual(self.sb.run("cert", "status").code, 0)
        # Made once: the next renewal signs the same key and says nothing of it.
        key = self.sb.read(".ssh/vault-ssh")
        r = self.sb.run("cert", "renew")
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.assertTrue(r.out.startswith("Signing SSH certificate...\n"), r)
        self.assertEqual(self.sb.read(".ssh/vault-ssh"), key)

    def test_half_a_key_pair_is_never_replaced(self):
        for kept in ("vault-ssh", "vault-ssh.pub"):
            with self.subTest(kept):
                self.setUp()
                gone = "vault-ssh.pub" if kept == "vault-ssh" else "vault-ssh"
                os.remove(self.sb.path(".ssh", gone))
                before = self.sb.read(".ssh/" + kept)
                r = self.sb.run("cert", "renew")
                self.assertNotIn("Created", r.out)
                self.assertEqual(self.sb.read(".ssh/" + kept), before)
                self.assertFalse(os.path.exists(self.sb.path(".ssh", gone)))

    def test_failures(self):
        cases = [
            ("Vault refuses", lambda: self.sb.vault_fail([{"match": ["write"], "server": "denied"}]),
             "Signing SSH certificate...\n", lambda: "Certificate signing failed: vault sign failed: exit status 2\n"),
            ("login fails", lambda: (self.sb.vault_login(valid=False),
                                     open(os.path.join(self.sb.vault_state, "login_fails"), "w").close()),
             "Vault authentication required. Starting OIDC login...\n",
             lambda: "Error authenticating: stand-in login refused\nVault login failed: exit status 2\n"),
            ("no key pair", lambda: os.remove(self.sb.path(".ssh", "vault-ssh.pub")), "Signing SSH certificate...\n",
             lambda: "Certificate signing failed: failed to read public key: open "
                     f"{self.sb.path('.ssh', 'vault-ssh.pub')}: no such file or directory\n"),
        ]
        for name, setup, out, err in cases:
            with self.subTest(name):
                self.setUp()
                cert = self.place_cert("-2h:-1h")
                setup()
                self.assertRun(self.sb.run("cert", "renew"), out=out, err=err(), code=1)
                self.assertEqual(self.sb.read(".ssh/vault-ssh-cert.pub"), cert)


class Ensure(CertCase):
    def test_a_valid_certificate_costs_no_vault_run(self):
        for validity in ("-5m:+1h", "always:forever"):
            with self.subTest(validity):
                cert = self.place_cert(validity)
                self.sb.hide("vault")
                self.assertRun(self.sb.run("cert", "ensure"), out="", err="", code=0)
                self.assertEqual(self.sb.read(".ssh/vault-ssh-cert.pub"), cert)
        self.sb.link("vault", os.path.join(harness.STANDINS, "vault"))
        self.assertRun(self.sb.run("cert", "ensure"), out="", err="", code=0)
        self.assertEqual(self.sb.vault_calls(), [])

    def test_renews_silently_what_does_not_pass_the_reuse_test(self):
        cases = [
            ("missing", lambda: None),
            ("expired", lambda: self.place_cert("-2h:-1h")),
            ("30 s left", lambda: self.place_cert("-1h:+30s")),
            ("another key's", lambda: self.place_cert("-5m:+1h", key="other")),
            ("damaged", lambda: self.sb.write(".ssh/vault-ssh-cert.pub", "ssh-ed25519-cert-v01@openssh.com AAAA\n")),
        ]
        for name, setup in cases:
            with self.subTest(name):
                self.setUp()
                setup()
                r = self.sb.run("cert", "ensure", env={"VAULT_ADDR": "http://env:1"})
                self.assertRun(r, out="", err="", code=0)
                # No token check first, no login: only the signing, reading the key from tarn's pipe.
                self.assertEqual([(c["args"][:3], c["stdin"], c["vault_addr"]) for c in self.sb.vault_log()],
                                 [(SIGN, "pipe", "http://cfg:8200")])
                self.assertRun(self.sb.run("cert", "status"), err="", code=0)

    def test_a_token_needing_login_gives_one_line_and_no_prompt(self):
        for lang, hint in (("en_US.UTF-8", LOGIN_HINT), ("ko_KR.UTF-8", LOGIN_HINT_KO)):
            with self.subTest(lang):
                self.setUp()
                cert = self.place_cert("-2h:-1h")
                self.sb.vault_login(valid=False)
                # Whatever stdin holds (ssh gives its own), nothing is read from it.
                r = self.sb.run("cert", "ensure", stdin="y\ny\n", lang=lang)
                self.assertRun(r, out="", err=hint, code=0)
                self.assertEqual([c["args"][:3] for c in self.sb.vault_log()], [SIGN, LOOKUP])
                # The user's stdin reaches no call: the signing reads only the key tarn pipes to it.
                self.assertEqual([c["stdin"] for c in self.sb.vault_log()],
                                 ["pipe" if c["args"][:1] == ["write"] else "null" for c in self.sb.vault_log()])
                self.assertEqual(self.sb.read(".ssh/vault-ssh-cert.pub"), cert)

    def test_other_failures_say_what_went_wrong(self):
        cases = [
            ("vault missing", lambda: self.sb.hide("vault"),
             lambda: 'tarn: the SSH certificate could not be renewed: vault sign failed: '
             'exec: "vault": executable file not found in $PATH\n'),
            ("Vault refuses a valid token", lambda: self.sb.vault_fail([{"match": ["write"], "server": "denied"}]),
             lambda: "tarn: the SSH certificate could not be renewed: vault sign failed: exit status 2\n"),
            ("no key pair", lambda: os.remove(self.sb.path(".ssh", "vault-ssh.pub")),
             lambda: "tarn: the SSH certificate could not be renewed: failed to read public key: open "
                     f"{self.sb.path('.ssh', 'vault-ssh.pub')}: no such file or directory\n"),
        ]
        for name, setup, err in cases:
            with self.subTest(name):
                self.setUp()
                setup()
                self.assertRun(self.sb.run("cert", "ensure"), out="", err=err(), code=1)
                self.assertNotIn("login", [c[0] for c in self.sb.vault_calls()])

    def test_runs_side_by_side_sign_once(self):
        # Each signing takes a while; every run starts while the certificate
        # is missing, and only one of them may sign.
        with open(os.path.join(self.sb.vault_state, "slow.json"), "w") as f:
            json.dump([{"match": ["write"], "seconds": 1}], f)
        runs = [subprocess.Popen([harness.TARN, "cert", "ensure"], env=self.sb.env(), stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.sb.home)
                for _ in range(4)]
        results = [(p.wait(timeout=120), p.stdout.read(), p.stderr.read()) for p in runs]
        for p in runs:
            p.stdout.close()
            p.stderr.close()
        self.assertEqual(results, [(0, b"", b"")] * 4)
        self.assertEqual(len(self.sign_calls()), 1)
        self.assertEqual(self.sb.run("cert", "status").code, 0)


class Agent(CertCase):
    """--agent with a real ssh-agent."""

    def setUp(self):
        super().setUp()
        self.sb.link("ssh-add", shutil.which("ssh-add"))
        if not hasattr(self, "agent"):
            self.agent_dir = tempfile.mkdtemp(prefix="tarn-agent-")
            self.addCleanup(shutil.rmtree, self.agent_dir, True)
            self.sock = os.path.join(self.agent_dir, "agent.sock")
            self.agent = subprocess.Popen(["ssh-agent", "-D", "-a", self.sock], stdin=subprocess.DEVNULL,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.addCleanup(self.stop_agent)
            self.wait_for_agent()

    def stop_agent(self):
        self.agent.terminate()
        self.agent.wait()

    def wait_for_agent(self):
        deadline = time.monotonic() + 15
        while subprocess.run(["ssh-add", "-l"], env={"SSH_AUTH_SOCK": self.sock}, capture_output=True).returncode == 2:
            self.assertLess(time.monotonic(), deadline, "ssh-agent did not start")
            time.sleep(0.05)

    def held(self):
        """The agent's identities: (type, base64) of each."""
        r = subprocess.run(["ssh-add", "-L"], env={"SSH_AUTH_SOCK": self.sock}, capture_output=True, text=True)
        return [tuple(line.split()[:2]) for line in r.stdout.splitlines() if line.startswith("ssh-")]

    def words(self, text):
        return tuple(text.split()[:2])

    def test_renew_replaces_the_earlier_certificate_in_the_agent(self):
        subprocess.run(["ssh-add", "-D"], env={"SSH_AUTH_SOCK": self.sock}, capture_output=True)
        old = self.place_cert("-5m:+1h")
        subprocess.run(["ssh-add", "-q", self.sb.path(".ssh", "vault-ssh")], env={"SSH_AUTH_SOCK": self.sock},
                       check=True, capture_output=True)
        self.assertIn(self.words(old), self.held())
        r = self.sb.run("cert", "renew", "--agent", env={"SSH_AUTH_SOCK": self.sock})
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.assertTrue(r.out.endswith("Added the key and its certificate to the ssh-agent for the certificate's "
                                       "time left\n"), r)
        new = self.sb.read(".ssh/vault-ssh-cert.pub")
        key = self.words(self.sb.read(".ssh/vault-ssh.pub"))
        self.assertEqual(sorted(self.held()), sorted([key, self.words(new)]))

    def test_the_agent_keeps_the_key_only_for_the_certificate_s_time_left(self):
        # ssh-add as the user has it, through a wrapper that notes its arguments.
        log = os.path.join(self.sb.root, "ssh-add.args")
        wrapper = os.path.join(self.sb.root, "ssh-add-wrapper")
        with open(wrapper, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{log}"\nexec "{shutil.which("ssh-add")}" "$@"\n')
        os.chmod(wrapper, 0o755)
        self.sb.link("ssh-add", wrapper)
        # (stand-in validity, command, the bounds of -t, or None for no limit)
        cases = [
            ("+1h", ["cert", "renew", "--agent"], (3500, 3600)),
            ("+1h", ["cert", "ensure", "--agent"], (3500, 3600)),
            ("always:forever", ["cert", "renew", "--agent"], None),
        ]
        for validity, args, bounds in cases:
            with self.subTest(validity=validity, command=args):
                subprocess.run(["ssh-add", "-D"], env={"SSH_AUTH_SOCK": self.sock}, capture_output=True)
                if os.path.exists(self.cert_path()):
                    os.remove(self.cert_path())
                if os.path.exists(log):
                    os.remove(log)
                with open(os.path.join(self.sb.vault_state, "sign_validity"), "w") as f:
                    f.write(validity)
                r = self.sb.run(*args, env={"SSH_AUTH_SOCK": self.sock})
                self.assertEqual((r.code, r.err), (0, ""), r)
                with open(log) as f:
                    adds = [line.split() for line in f if line.split()[-1:] == [self.sb.path(".ssh", "vault-ssh")]]
                self.assertEqual(len(adds), 1, adds)
                if bounds is None:
                    self.assertNotIn("-t", adds[0])
                else:
                    self.assertIn("-t", adds[0])
                    left = int(adds[0][adds[0].index("-t") + 1])
                    self.assertTrue(bounds[0] <= left <= bounds[1], adds[0])
                self.assertIn(self.words(self.sb.read(".ssh/vault-ssh-cert.pub")), self.held())

    def test_ensure_adds_only_what_it_signs(self):
        subprocess.run(["ssh-add", "-D"], env={"SSH_AUTH_SOCK": self.sock}, capture_output=True)
        self.place_cert("-5m:+1h")
        r = self.sb.run("cert", "ensure", "--agent", env={"SSH_AUTH_SOCK": self.sock})
        self.assertRun(r, out="", err="", code=0)
        self.assertEqual(self.held(), [])
        self.place_cert("-2h:-1h")
        r = self.sb.run("cert", "ensure", "--agent", env={"SSH_AUTH_SOCK": self.sock})
        self.assertRun(r, out="", err="", code=0)
        self.assertIn(self.words(self.sb.read(".ssh/vault-ssh-cert.pub")), self.held())

    def test_without_an_agent_it_says_so_and_carries_on(self):
        for name, env, unset in (("no SSH_AUTH_SOCK", None, ("SSH_AUTH_SOCK",)),
                                 ("nothing answers", {"SSH_AUTH_SOCK": self.sock + ".gone"}, ())):
            with self.subTest(name):
                r = self.sb.run("cert", "renew", "--agent", env=env, unset=unset)
                _, end = self.validity()
                self.assertRun(r, out=f"Signing SSH certificate...\nNew SSH certificate, valid until {end}\n",
                               err="No ssh-agent is running: the certificate was not added to an agent\n", code=0)


if __name__ == "__main__":
    harness.main()
