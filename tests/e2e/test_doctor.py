"""tarn doctor: a healthy machine passes every check; each fault, one at a
time, fails or warns the check that owns it with its fix while the others
stay as they were; checks run side by side; no secret is ever shown.

The binary is build/tarn_testendpoints, so that the update check asks a local
release server (TARN_TEST_* variables) instead of the network."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from update_server import Reply, UpdateServer, make_pki  # noqa: E402

TEST_BIN = os.path.join(harness.BUILD_DIR, "tarn_testendpoints")
ROOT = "secret/tarn-cli/git"
CLUSTER = "k3s-lightsail"
TOKEN_ID = "hvs.DoctorSecretToken0123456789"
PAT = "ghp_DoctorSecretPat0123456789abcdef"
ORDER = ["vault_client", "vault_server", "vault_token", "config", "ssh_key", "ssh_certificate", "ssh_config", "ssh_servers",
         "git_identity", "git_bindings", "gh_accounts", "kubectl", "update"]
ONLINE = {"vault_server", "vault_token", "gh_accounts", "update"}

PKI = None
PKI_DIR = None


def setUpModule():
    global PKI, PKI_DIR
    PKI_DIR = tempfile.mkdtemp(prefix="tarn-pki-")
    PKI = make_pki(PKI_DIR)


def tearDownModule():
    shutil.rmtree(PKI_DIR, ignore_errors=True)


def current_version():
    out = subprocess.run([TEST_BIN, "--version"], capture_output=True, text=True).stdout
    return out.strip().rsplit(" ", 1)[-1]


class DoctorCase(harness.TarnTestCase):
    """A sandbox where everything doctor looks at is in order."""

    def setUp(self):
        super().setUp()
        self.server = UpdateServer(PKI)
        self.addCleanup(self.server.close)
        self.server.routes["/rel/releases/version.txt"] = Reply(200, current_version() + "\n")
        self.make_healthy()

    # The fixture -----------------------------------------------------------
    def keygen(self, *args):
        subprocess.run(["ssh-keygen", "-q", *args], check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)

    def keypair(self, name):
        path = os.path.join(self.sb.tmp, name)
        self.keygen("-t", "ed25519", "-N", "", "-C", name, "-f", path)
        with open(path) as f, open(path + ".pub") as g:
            return f.read(), g.read()

    def set_token(self, **state):
        with open(os.path.join(self.sb.vault_state, "token"), "w") as f:
            json.dump({"id": TOKEN_ID, "ttl": 7200, **state}, f)

    def set_vault_status(self, code):
        with open(os.path.join(self.sb.vault_state, "status_exit"), "w") as f:
            f.write(str(code))

    def fail_calls(self, match, server):
        with open(os.path.join(self.sb.vault_state, "fail.json"), "w") as f:
            json.dump([{"match": match, "server": server}], f)

    def gh_accounts(self, names):
        with open(os.path.join(self.sb.gh_state, "accounts.json"), "w") as f:
            json.dump({"accounts": list(names), "active": names[0] if names else None}, f)

    def sign_certificate(self, key="vault-ssh", validity="+2h", principal="ec2-user"):
        """Signs ~/.ssh/<key>.pub with a CA of the test into ~/.ssh/vault-ssh-cert.pub."""
        ca = os.path.join(self.sb.tmp, "ca")
        if not os.path.exists(ca):
            self.keygen("-t", "ed25519", "-N", "", "-f", ca)
        pub = self.sb.path(".ssh", key + ".pub")
        self.keygen("-s", ca, "-I", "test", "-n", principal, "-V", validity, pub)
        shutil.move(self.sb.path(".ssh", key + "-cert.pub"), self.sb.path(".ssh", "vault-ssh-cert.pub"))

    def make_healthy(self):
        # The OpenSSH client judges ~/.ssh/config, as it does for the user.
        self.sb.link("ssh", shutil.which("ssh"))
        self.set_token()
        addr = "https://vault.doctor.example:8200"
        self.sb.write(".tarn/config.yaml", f"vault_addr: {addr}\nservers:\n  web: 10.0.0.5\n", mode=0o600)
        os.makedirs(self.sb.path(".ssh"), mode=0o700, exist_ok=True)
        self.keygen("-t", "ed25519", "-N", "", "-C", "me", "-f", self.sb.path(".ssh", "vault-ssh"))
        with open(self.sb.path(".ssh", "vault-ssh")) as f:
            self.vault_key = f.read()
        self.sign_certificate()
        self.priv, pub = self.keypair("work-github")
        self.sb.vault_seed(f"{ROOT}/work/github", {
            "gh_username": "alice", "user_name": "Ann Example", "user_email": "ann@example.com",
            "ssh_host": "github-work", "ssh_hostname": "github.com", "pat": PAT,
            "ssh_private_key": self.priv, "ssh_public_key": pub})
        self.gh_accounts(["alice", "bob"])
        self.sb.write(".kube/config", (
            "apiVersion: v1\nkind: Config\ncurrent-context: " + CLUSTER + "\n"
            "contexts:\n- name: " + CLUSTER + "\n  context: {cluster: c, user: u}\n"
            "- name: other\n  context: {cluster: c, user: u}\n"
            "clusters:\n- name: c\n  cluster: {server: 'https://127.0.0.1:6443'}\n"
            "users:\n- name: u\n  user: {}\n"))
        r = self.sb.run("git", "profile", "set", "work")
        self.assertEqual(r.code, 0, r)
        self.bound = self.sb.path("src", "work")
        os.makedirs(self.bound)
        r = self.sb.run("git", "profile", "bind", "work", self.bound, "--provider", "github", "--sign")
        self.assertEqual(r.code, 0, r)
        self.sb.clear_standin_log("vault")
        self.sb.clear_standin_log("gh")

    # Running doctor ----------------------------------------------------------
    def doctor(self, *args, env=None, lang="en_US.UTF-8"):
        extra = {
            "TARN_TEST_RELEASE_BASE_URL": self.server.url("/rel"),
            "TARN_TEST_GITHUB_API_URL": self.server.url("/api"),
            "TARN_TEST_GITHUB_WEB_URL": self.server.url("/web"),
            "TARN_TEST_CA_BUNDLE": PKI["ca"],
            "TARN_TEST_CHECK_TIMEOUT_MS": "5000",
        }
        extra.update(env or {})
        proc = subprocess.run([TEST_BIN, "doctor", *args], capture_output=True, stdin=subprocess.DEVNULL,
                              env=self.sb.env(lang=lang, extra=extra), cwd=self.sb.home, timeout=120)
        proc.stdout = proc.stdout.decode("utf-8", "surrogateescape")
        proc.stderr = proc.stderr.decode("utf-8", "surrogateescape")
        return harness.Result(proc)

    def report(self, *args, **kw):
        """doctor --json: the result and its document, checked for shape."""
        r = self.doctor("--json", *args, **kw)
        self.assertEqual(r.err, "", r)
        doc = json.loads(r.out)
        self.assertEqual([c["id"] for c in doc["checks"]], ORDER)
        for c in doc["checks"]:
            self.assertEqual(sorted(c), ["fix", "id", "status", "summary"])
            self.assertIn(c["status"], ("ok", "warn", "fail", "skip"))
            self.assertEqual(c["fix"] is None, c["status"] in ("ok", "skip"), c)
        self.assertEqual(doc["failed"], sum(c["status"] == "fail" for c in doc["checks"]))
        self.assertEqual(doc["warned"], sum(c["status"] == "warn" for c in doc["checks"]))
        self.assertEqual(doc["skipped"], sum(c["status"] == "skip" for c in doc["checks"]))
        self.assertEqual(r.code, 1 if doc["failed"] else 0, r)
        return r, doc

    def statuses(self, doc):
        return {c["id"]: c["status"] for c in doc["checks"]}

    def check(self, doc, check_id):
        return next(c for c in doc["checks"] if c["id"] == check_id)

    def assertNoSecret(self, *texts):
        for text in texts:
            for secret in (TOKEN_ID, PAT, self.priv.strip(), self.vault_key.strip(), "PRIVATE KEY"):
                self.assertNotIn(secret, text)
            if not os.path.exists(self.sb.path(".ssh", "vault-ssh-cert.pub")):
                continue  # the case took it away
            with open(self.sb.path(".ssh", "vault-ssh-cert.pub")) as f:
                body = f.read().split()
            if len(body) > 1:
                self.assertNotIn(body[1], text)


class HealthyTest(DoctorCase):
    def test_everything_in_order_passes(self):
        r, doc = self.report()
        self.assertEqual(self.statuses(doc), {i: "ok" for i in ORDER}, r.out)
        self.assertEqual((doc["failed"], doc["warned"]), (0, 0))
        self.assertEqual(r.code, 0)
        # Each check names what it read.
        self.assertIn("https://vault.doctor.example:8200 (from ~/.tarn/config.yaml)",
                      self.check(doc, "vault_client")["summary"])
        self.assertIn(self.sb.path(".ssh", "vault-ssh-cert.pub"), self.check(doc, "ssh_certificate")["summary"])
        self.assertIn("Ann Example <ann@example.com>", self.check(doc, "git_identity")["summary"])
        self.assertIn(CLUSTER, self.check(doc, "kubectl")["summary"])
        self.assertNoSecret(r.out, r.err)

    def test_text_form_holds_the_same_facts(self):
        _, doc = self.report()
        r = self.doctor()
        self.assertEqual(r.err, "")
        self.assertEqual(r.code, 0)
        want = "".join(f"[ok] {c['id']}: {c['summary']}\n" for c in doc["checks"])
        # The certificate's time left may pass a minute between the two runs.
        left = re.compile(r"valid for (\d+[hms] ?)+ more")
        self.assertEqual(left.sub("valid for <left> more", r.out),
                         left.sub("valid for <left> more", want) + "13 ok, 0 warnings, 0 failed, 0 skipped\n")

    def test_korean_labels_and_same_verdicts(self):
        r = self.doctor(lang="ko_KR.UTF-8")
        self.assertEqual(r.code, 0, r)
        self.assertEqual(len([l for l in r.out.splitlines() if l.startswith("[정상] ")]), len(ORDER), r.out)
        self.assertTrue(r.out.endswith("정상 13, 경고 0, 실패 0, 생략 0\n"), r.out)

    def test_counts_of_one_read_in_the_singular(self):
        _, doc = self.report()
        cases = [
            ("config", self.sb.path(".tarn", "config.yaml") + ": 1 server, mode 0600"),
            ("ssh_config", self.sb.path(".ssh", "config") + ": 1 host block written by tarn, read by ssh as written"),
            ("git_bindings", "1 binding, in place"),
            ("gh_accounts", "1 profile account logged in to gh"),
        ]
        for check_id, summary in cases:
            with self.subTest(check_id):
                self.assertEqual(self.check(doc, check_id)["summary"], summary)
        self.set_token(ttl=600)
        r = self.doctor()
        self.assertTrue(r.out.endswith("\n12 ok, 1 warning, 0 failed, 0 skipped\n"), r.out)

    def test_status_words_coloured_only_on_a_terminal_that_wants_it(self):
        # One check of each verdict: an expired certificate warns, a private
        # key readable by others fails, --offline skips.
        self.sign_certificate(validity="-2h:-1h")
        os.chmod(self.sb.path(".ssh", "vault-ssh"), 0o644)
        env = self.sb.env(extra={"TARN_TEST_CHECK_TIMEOUT_MS": "5000"})
        words = {"\033[32m[ok]\033[0m config:", "\033[33m[warn]\033[0m ssh_certificate:",
                 "\033[31m[fail]\033[0m ssh_key:", "\033[2m[skip]\033[0m update:"}
        code, text = harness.run_on_terminal([TEST_BIN, "doctor", "--offline"], env=env, cwd=self.sb.home)
        self.assertEqual(code, 1)
        for word in words:
            self.assertIn(word, text)
        # Only the status words: the rest reads as without colour.
        plain = self.doctor("--offline")
        self.assertEqual(re.sub("\033\\[[0-9;]*m", "", text), plain.out)
        self.assertNotIn("\033", plain.out)
        for extra, args in (({"NO_COLOR": "1"}, ()), ({"TERM": "dumb"}, ()), ({}, ("--json",))):
            with self.subTest(env=extra, args=args):
                code, text = harness.run_on_terminal([TEST_BIN, "doctor", "--offline", *args], env={**env, **extra},
                                                     cwd=self.sb.home)
                self.assertEqual(code, 1)
                self.assertNotIn("\033", text)

    def test_a_token_of_ttl_0_never_expires(self):
        # A root or periodic-less token: ttl 0 is no time limit, not an expired token.
        self.set_token(ttl=0)
        r, doc = self.report()
        self.assertEqual(self.check(doc, "vault_token"),
                         {"id": "vault_token", "status": "ok", "summary": "token valid, never expires", "fix": None})
        self.assertEqual(r.code, 0, r)

    def test_offline_skips_what_needs_vault_or_the_network(self):
        r, doc = self.report("--offline")
        self.assertEqual(r.code, 0)
        for c in doc["checks"]:
            self.assertEqual(c["status"], "skip" if c["id"] in ONLINE else "ok", c)
            if c["id"] in ONLINE:
                self.assertEqual(c["summary"], "not checked (--offline)")
        # No token lookup, status or read: only the local `vault version`.
        self.assertEqual(self.sb.vault_calls(), [["version"]])
        self.assertEqual(self.server.log, [])

    def test_environment_address_wins_and_is_named(self):
        _, doc = self.report(env={"VAULT_ADDR": "https://other.example:8200"})
        self.assertIn("https://other.example:8200 (from VAULT_ADDR)", self.check(doc, "vault_client")["summary"])
        self.assertTrue(all(e["vault_addr"] == "https://other.example:8200" for e in self.sb.vault_log()))


class FaultTest(DoctorCase):
    """One fault at a time on a healthy machine."""

    def fresh(self):
        self.sb.close()
        self.server.close()
        DoctorCase.setUp(self)

    def test_each_fault_is_found_by_its_check_with_its_fix(self):
        def ssh(*names):
            return self.sb.path(".ssh", *names)

        def other_key_cert():
            self.keygen("-t", "ed25519", "-N", "", "-f", self.sb.path(".ssh", "stranger"))
            self.sign_certificate(key="stranger")

        def global_user():
            config = self.sb.read(".ssh/config")
            self.sb.write(".ssh/config", "User intruder\n" + config)

        def binding_file_gone():
            folder = self.sb.path(".config", "tarn", "git")
            for name in os.listdir(folder):
                if name.startswith("binding-"):
                    os.remove(os.path.join(folder, name))

        other = "/home/other/.config/tarn/git/binding-0123456789abcdef.gitconfig"

        cases = [
            # name, fault, {check: status} of the checks it changes, the finding's fix (part), summary (part);
            # {ssh} and {bound} stand for the sandbox's ~/.ssh and bound directory
            ("no client on PATH", lambda: self.sb.hide("vault"),
             {"vault_client": "fail", "vault_server": "skip", "vault_token": "skip", "gh_accounts": "skip"},
             "install the Vault client", "no Vault client on PATH (`vault` or `bao`)"),
            ("expired token", lambda: self.sb.vault_login(valid=False),
             {"vault_token": "fail", "gh_accounts": "skip"}, "run `tarn vault login`", "no valid token"),
            ("token ending within the hour", lambda: self.set_token(ttl=600),
             {"vault_token": "warn"}, "run `tarn vault login`", "token valid for only 10m more"),
            ("profiles denied to the token's policy", lambda: self.fail_calls(["kv", "list"], "denied"),
             {"gh_accounts": "warn"}, "ask the Vault operators for read access to the profiles",
             "the Vault token may not read the profiles"),
            ("sealed server", lambda: self.set_vault_status(2),
             {"vault_server": "fail"}, "unseal", "is sealed"),
            ("unreachable server", lambda: self.set_vault_status(1),
             {"vault_server": "fail"}, "check the address", "connection refused"),
            ("certificate for another key", other_key_cert,
             {"ssh_certificate": "fail"}, "run `tarn cert renew`", "certifies another key"),
            ("expired certificate", lambda: self.sign_certificate(validity="-2h:-1h"),
             {"ssh_certificate": "warn"}, "run `tarn cert renew`", "has expired"),
            # The fix `tarn cert status` gives for a missing certificate too.
            ("certificate missing", lambda: os.remove(ssh("vault-ssh-cert.pub")),
             {"ssh_certificate": "warn"}, "run `tarn cert renew`", "not found"),
            ("key pair missing: the renewal makes it",
             lambda: (os.remove(ssh("vault-ssh")), os.remove(ssh("vault-ssh.pub"))),
             {"ssh_key": "fail", "ssh_certificate": "fail"}, "run `tarn cert renew`: it makes the key pair",
             "vault-ssh not found"),
            ("certificate without the principal", lambda: self.sign_certificate(principal="root"),
             {"ssh_certificate": "fail"}, "run `tarn cert renew`", "principal ec2-user"),
            ("private key readable by others", lambda: os.chmod(ssh("vault-ssh"), 0o644),
             {"ssh_key": "fail"}, "chmod 600 {ssh}/vault-ssh", "mode 0644"),
            ("private key readable by others, not its group", lambda: os.chmod(ssh("vault-ssh"), 0o604),
             {"ssh_key": "fail"}, "chmod 600 {ssh}/vault-ssh", "mode 0604"),
            ("key pair that does not match",
             lambda: shutil.copyfile(self.sb.path(".ssh", "tarn_work_github.pub"),
                                     self.sb.path(".ssh", "vault-ssh.pub")),
             {"ssh_key": "fail", "ssh_certificate": "fail"}, "ssh-keygen -y -f", "not one key pair"),
            ("global User above every Host line", global_user,
             {"ssh_config": "fail"}, "edit {ssh}/config line 1: User intruder", "from {ssh}/config line 1"),
            ("configuration ssh refuses", lambda: self.sb.write(".ssh/config", self.sb.read(".ssh/config") + 'Host "open\n'),
             {"ssh_config": "fail"}, "edit {ssh}/config", "ssh refuses {ssh}/config: "),
            ("profile key readable by others", lambda: os.chmod(ssh("tarn_work_github"), 0o644),
             {"ssh_config": "fail", "git_bindings": "fail"}, "chmod 600 {ssh}/tarn_work_github", "mode 0644"),
            ("~/.ssh writable by others", lambda: os.chmod(ssh(), 0o777),
             {"ssh_config": "fail"}, "chmod go-w {ssh}", "others can write"),
            ("bound directory removed", lambda: os.rmdir(self.bound),
             {"git_bindings": "fail"}, "tarn git profile unbind {bound}", "no longer exists"),
            ("binding file gone while the include stays", binding_file_gone,
             {"git_bindings": "fail"}, "bind {bound} again (tarn git profile bind <profile> {bound}), or take the include",
             "includes {home}/.config/tarn/git/binding-"),
            ("dotfiles naming another machine's binding",
             lambda: self.sb.git("config", "--global", "includeIf.gitdir:/home/other/src/x/.path", other),
             {"git_bindings": "fail"},
             f"bind /home/other/src/x again (tarn git profile bind <profile> /home/other/src/x), "
             f"or take the include of {other} out of {{home}}/.gitconfig",
             f"{{home}}/.gitconfig includes {other} for /home/other/src/x, which is missing here: "
             "repositories there commit as the global identity"),
            ("profile key removed", lambda: os.remove(ssh("tarn_work_github")),
             {"ssh_config": "fail", "git_bindings": "fail"}, "tarn git profile", "tarn_work_github"),
            ("gh account not logged in", lambda: self.gh_accounts(["bob"]),
             {"gh_accounts": "fail"}, "gh auth login (as alice)", "gh account alice is not logged in"),
            ("no gh on PATH", lambda: self.sb.hide("gh"),
             {"gh_accounts": "warn"}, "install the GitHub CLI", "no `gh` program"),
            ("config file missing", lambda: os.remove(self.sb.path(".tarn", "config.yaml")),
             {"config": "fail"}, "run `tarn init`", "not found"),
            ("config writable by others", lambda: os.chmod(self.sb.path(".tarn", "config.yaml"), 0o666),
             {"config": "fail"}, "chmod 600", "mode 0666"),
            ("config writable by its group only", lambda: os.chmod(self.sb.path(".tarn", "config.yaml"), 0o620),
             {"config": "fail"}, "chmod 600", "mode 0620"),
            ("config readable and writable by its group", lambda: os.chmod(self.sb.path(".tarn", "config.yaml"), 0o660),
             {"config": "fail"}, "chmod 600", "mode 0660"),
            ("no global identity", lambda: self.sb.git("config", "--global", "--unset", "user.name"),
             {"git_identity": "warn"}, "tarn git profile set", "no global user.name"),
            ("kubectl on another context",
             lambda: subprocess.run(["kubectl", "config", "use-context", "other"], capture_output=True,
                                    env={"HOME": self.sb.home, "PATH": os.environ["PATH"]}),
             {"kubectl": "warn"}, "run `tarn k8s switch`", "current context is other"),
            ("a newer release",
             lambda: self.server.routes.__setitem__("/rel/releases/version.txt", Reply(200, "99.0.0\n")),
             {"update": "warn"}, "run `tarn update`", "release 99.0.0 is out"),
            ("release server down",
             lambda: self.server.routes.__setitem__("/rel/releases/version.txt", Reply(500, "")),
             {"update": "warn"}, "try again", "cannot ask for the latest release"),
        ]
        if not shutil.which("kubectl"):
            cases = [c for c in cases if "kubectl" not in c[2]]
        for i, (name, fault, changed, fix, summary) in enumerate(cases):
            with self.subTest(name):
                if i:
                    self.fresh()
                fault()
                fix, summary = (t.format(ssh=ssh(), bound=self.bound, home=self.sb.home) for t in (fix, summary))
                r, doc = self.report()
                want = {cid: changed.get(cid, "ok") for cid in ORDER}
                self.assertEqual(self.statuses(doc), want, r.out)
                first = next(cid for cid in ORDER if changed.get(cid) in ("fail", "warn"))
                finding = self.check(doc, first)
                self.assertIn(fix, finding["fix"])
                self.assertIn(summary, finding["summary"])
                failing = any(s == "fail" for s in changed.values())
                self.assertEqual(r.code, 1 if failing else 0)
                # The text form: the same verdict, the same fix on the next line, the same exit status.
                t = self.doctor()
                self.assertEqual(t.code, r.code)
                lines = t.out.splitlines()
                at = lines.index(f"[{finding['status']}] {first}: {finding['summary']}")
                self.assertEqual(lines[at + 1], "       fix: " + finding["fix"])
                self.assertNoSecret(r.out, t.out, t.err)

    def test_token_lookup_the_server_never_answered_is_not_checked(self):
        for server in ("sealed", "unreachable"):
            with self.subTest(server):
                self.fresh()
                self.fail_calls(["token", "lookup"], server)
                r, doc = self.report()
                self.assertEqual(self.check(doc, "vault_token"),
                                 {"id": "vault_token", "status": "skip", "summary": "not checked: the server did not answer",
                                  "fix": None})
                self.assertEqual(self.check(doc, "gh_accounts")["status"], "skip")
                self.assertNotIn("tarn vault login", r.out)

    def test_without_home_no_check_reads_the_current_directory(self):
        # Run from the sandbox's home, which holds a sound .tarn/ and .ssh/: read
        # relative to the current directory, they would pass.
        env = self.sb.env(lang="en_US.UTF-8", extra={"TARN_TEST_CHECK_TIMEOUT_MS": "5000"})
        env.pop("HOME", None)
        proc = subprocess.run([TEST_BIN, "doctor", "--offline", "--json"], capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, env=env, cwd=self.sb.home, timeout=120)
        doc = json.loads(proc.stdout)
        cases = [
            # check, status, summary, fix
            ("config", "fail", "HOME is not set", "set HOME to your home directory"),
            ("ssh_key", "fail", "HOME is not set", "set HOME to your home directory"),
            ("ssh_certificate", "fail", "HOME is not set", "set HOME to your home directory"),
            ("git_bindings", "fail", "HOME is not set", "set HOME to your home directory"),
        ]
        for check_id, status, summary, fix in cases:
            with self.subTest(check_id):
                self.assertEqual(self.check(doc, check_id),
                                 {"id": check_id, "status": status, "summary": summary, "fix": fix})
        self.assertEqual(proc.returncode, 1)
        self.assertNotIn(".ssh/vault-ssh", proc.stdout)


class InstalledServerFileTest(DoctorCase):
    """`ssh-config install` run by a tarn that is later gone, broken or not
    tarn at all: plain ssh to the servers fails, and doctor and `ssh-config
    show` say so with the fix; a later install from this tarn puts it right."""

    def install_with(self, program):
        r = subprocess.run([program, "ssh-config", "install"], capture_output=True, text=True,
                           stdin=subprocess.DEVNULL, env=self.sb.env(), cwd=self.sb.home)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_the_program_the_match_line_runs(self):
        fix = "run `tarn ssh-config install` with the tarn you use: it writes that tarn's path"
        def gone(p):
            os.remove(p)

        def not_executable(p):
            os.chmod(p, 0o644)

        def not_tarn(p):
            with open(p, "w") as f:
                f.write("#!/bin/sh\necho hello\n")

        def failing(p):
            with open(p, "w") as f:
                f.write("#!/bin/sh\nexit 3\n")

        cases = [
            # name, what happens to the tarn that installed the file, the summary's end
            ("removed", gone, "and it does not exist"),
            ("not executable", not_executable, "and it is not an executable file"),
            ("another program", not_tarn, "and it does not answer as tarn (`--version`: hello)"),
            ("failing", failing, "and it does not answer as tarn (`--version`: exit status 3)"),
        ]
        for i, (name, fault, tail) in enumerate(cases):
            with self.subTest(name):
                if i:
                    self.sb.close()
                    self.server.close()
                    DoctorCase.setUp(self)
                built = os.path.join(self.sb.tmp, "built", "tarn")
                os.makedirs(os.path.dirname(built))
                shutil.copy2(TEST_BIN, built)
                self.install_with(built)
                r, doc = self.report()
                self.assertEqual(self.check(doc, "ssh_config")["status"], "ok", r.out)
                fault(built)
                summary = f"{self.sb.home}/.tarn/ssh_config runs {built} before plain ssh to the servers, {tail}"
                summary = summary.replace(self.sb.home + "/", "~/")
                r, doc = self.report()
                self.assertEqual(self.check(doc, "ssh_config"),
                                 {"id": "ssh_config", "status": "fail", "summary": summary, "fix": fix})
                self.assertEqual(r.code, 1)
                shown = self.sb.run("ssh-config", "show")
                self.assertEqual(shown.code, 0, shown)
                self.assertEqual(shown.err, f"Warning: the installed server file does not work: {summary} "
                                            f"(fix: {fix})\n")
                # The fix: an install from this tarn rewrites the stale path.
                self.assertEqual(self.sb.run("ssh-config", "install").code, 0)
                self.assertIn(f'exec "{os.path.realpath(harness.TARN)} cert ensure"',
                              self.sb.read(".tarn/ssh_config"))
                r, doc = self.report()
                self.assertEqual(self.check(doc, "ssh_config")["status"], "ok", r.out)
                self.assertEqual(self.sb.run("ssh-config", "show").err, "")

    def test_server_file_missing_under_the_include(self):
        self.assertEqual(self.sb.run("ssh-config", "install").code, 0)
        os.remove(self.sb.path(".tarn", "ssh_config"))
        r, doc = self.report()
        found = self.check(doc, "ssh_config")
        self.assertEqual((found["status"], found["summary"]),
                         ("fail", "~/.ssh/config includes ~/.tarn/ssh_config, which is missing"))


class TimingTest(DoctorCase):
    def test_slow_client_costs_its_slowest_check_not_the_sum(self):
        delay = 1.5
        start = time.monotonic()
        r, doc = self.report(env={"VAULT_STANDIN_DELAY": str(delay)})
        elapsed = time.monotonic() - start
        self.assertEqual(self.statuses(doc), {i: "ok" for i in ORDER}, r.out)
        log = self.sb.vault_log(timing=True)
        # version, status and token lookup (two: its own check and gh's) ran at once.
        first = sorted(log, key=lambda e: e["start"])[:3]
        self.assertLess(max(e["start"] for e in first), min(e["end"] for e in first), first)
        # One after another, every call would take `delay`.
        self.assertLess(elapsed, delay * len(log), (elapsed, len(log)))

    def test_hung_client_is_stopped_and_reported(self):
        with open(os.path.join(self.sb.vault_state, "slow.json"), "w") as f:
            json.dump([{"match": ["status"], "seconds": 60}], f)
        start = time.monotonic()
        r, doc = self.report()
        self.assertLess(time.monotonic() - start, 30)
        self.assertEqual(self.check(doc, "vault_server")["status"], "fail")
        self.assertEqual(self.check(doc, "vault_server")["summary"],
                         "`vault status` did not answer within 5 s and was stopped")
        self.assertEqual(self.check(doc, "vault_token")["status"], "ok")


if __name__ == "__main__":
    harness.main()
