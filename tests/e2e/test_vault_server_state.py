"""A sealed, unreachable or paused Vault is not a missing login: every place
that would start a login or print the login hint says what the server is
instead, and a certificate at hand keeps ssh from waiting on a hung server.
First with the stand-in (the real client's texts), then with a real OpenBao
server that is sealed or stopped with SIGSTOP."""
import fcntl
import json
import os
import re
import signal
import subprocess
import time
import unittest

import harness
import real_vault

ADDR = "http://v.test:8200"
SIGN = ["write", "-field=signed_key", "ssh-client-signer/sign/ec2-user"]
LOOKUP = ["token", "lookup", "-format=json"]


def sealed_line(addr):
    return f"Vault at {addr} is sealed: a login cannot help; its administrators must unseal it\n"


def unreachable_line(addr):
    return f"Vault at {addr} is unreachable: it did not answer; check the address and the network\n"


KO_SEALED = f"{ADDR}의 Vault가 봉인(sealed)되어 있습니다: 로그인으로는 해결되지 않으며 관리자가 봉인을 풀어야 합니다\n"


def keygen(*args):
    subprocess.run(["ssh-keygen", *args], check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


class Home:
    """A user with the key pair and a configuration naming `addr`."""

    def make_home(self, addr):
        os.makedirs(self.sb.path(".ssh"), mode=0o700, exist_ok=True)
        keygen("-q", "-t", "ed25519", "-N", "", "-C", "me@laptop", "-f", self.sb.path(".ssh", "vault-ssh"))
        self.sb.write(".tarn/config.yaml", f"vault_addr: {addr}\nservers:\n  web: 10.0.0.1\n")
        self.ca = os.path.join(self.sb.root, "ca")
        keygen("-q", "-t", "ed25519", "-N", "", "-C", "test CA", "-f", self.ca)

    def place_cert(self, validity):
        """A certificate of the user's key for ec2-user (its signer does not matter to tarn)."""
        keygen("-q", "-s", self.ca, "-I", "placed", "-n", "ec2-user", "-V", validity, self.sb.path(".ssh", "vault-ssh.pub"))
        return self.sb.read(".ssh/vault-ssh-cert.pub")


class StandIn(Home, harness.TarnTestCase):
    def setUp(self):
        super().setUp()
        self.sb.link("ssh", os.path.join(harness.STANDINS, "ssh"))
        self.sb.vault_login()
        self.make_home(ADDR)

    def test_the_gate_says_sealed_or_unreachable_and_starts_no_login(self):
        # (command, its answer on stdin, what it prints on stdout before the gate)
        config = self.sb.path(".tarn", "config.yaml")
        commands = [
            (["gh", "list"], None, ""),
            (["gh", "list", "--json"], None, ""),
            (["git", "profile", "set", "work"], None, ""),
            (["git", "backup"], None, ""),
            (["init"], "y\n", f"Config already exists at {config}\nOverwrite? [y/N]: Checking Vault authentication...\n"),
            (["cert", "renew"], None, ""),
        ]
        for server, line in (("sealed", sealed_line(ADDR)), ("unreachable", unreachable_line(ADDR))):
            for args, stdin, out in commands:
                with self.subTest(server=server, command=args):
                    self.sb.clear_standin_log("vault")
                    self.sb.vault_fail([{"match": ["token", "lookup"], "server": server}])
                    r = self.sb.run(*args, stdin=stdin, env={"VAULT_ADDR": ADDR})
                    self.assertRun(r, out=out, err=line, code=1)
                    self.assertEqual(self.sb.vault_calls(), [LOOKUP])
        with self.subTest("Korean"):
            self.sb.vault_fail([{"match": ["token", "lookup"], "server": "sealed"}])
            self.assertRun(self.sb.run("gh", "list", env={"VAULT_ADDR": ADDR}, lang="ko_KR.UTF-8"),
                           out="", err=KO_SEALED, code=1)

    def test_ensure_tells_the_server_from_the_token(self):
        renew_failed = "tarn: the SSH certificate could not be renewed: "
        # (name, fail rules, stderr, exit status, calls)
        cases = [
            ("the signing meets the seal", [{"match": ["write"], "server": "sealed"}],
             renew_failed + sealed_line(ADDR), 1, [SIGN]),
            ("the signing reaches no server", [{"match": ["write"], "server": "unreachable"}],
             renew_failed + unreachable_line(ADDR), 1, [SIGN]),
            ("a refusal, then a sealed look-up",
             [{"match": ["write"], "exit": 2, "stderr": "Error: refused\n"},
              {"match": ["token", "lookup"], "server": "sealed"}],
             renew_failed + sealed_line(ADDR), 1, [SIGN, LOOKUP]),
            ("a refusal, then a refused token: the login hint",
             [{"match": ["write"], "exit": 2, "stderr": "Error: refused\n"},
              {"match": ["token", "lookup"], "server": "denied"}],
             "tarn: the SSH certificate needs renewing and Vault needs a login: run `tarn vault login`\n", 0,
             [SIGN, LOOKUP]),
        ]
        for name, rules, err, code, calls in cases:
            with self.subTest(name):
                self.sb.clear_standin_log("vault")
                cert = self.place_cert("-2h:-1h")
                self.sb.vault_fail(rules)
                self.assertRun(self.sb.run("cert", "ensure"), out="", err=err, code=code)
                self.assertEqual([c[:3] for c in self.sb.vault_calls()], calls)
                self.assertEqual(self.sb.read(".ssh/vault-ssh-cert.pub"), cert)

    def test_ensure_waits_briefly_for_vault_when_its_certificate_still_logs_in(self):
        # 30 s of a 1 h certificate are too few for the reuse test, but ssh can still log in with it.
        cert = self.place_cert("-1h:+30s")
        with open(os.path.join(self.sb.vault_state, "slow.json"), "w") as f:
            json.dump([{"match": ["write"], "seconds": 90}], f)
        start = time.monotonic()
        r = self.sb.run("cert", "ensure", env={"TZ": "UTC"})
        elapsed = time.monotonic() - start
        until = subprocess.run(["ssh-keygen", "-L", "-f", self.sb.path(".ssh", "vault-ssh-cert.pub")],
                               capture_output=True, text=True, env={**os.environ, "TZ": "UTC"}).stdout
        until = next(ln.split()[-1] for ln in until.splitlines() if ln.strip().startswith("Valid:"))
        self.assertRun(r, out="", err="Warning: certificate signing failed: vault sign failed: timed out after "
                                      f"10000 ms: no answer from {ADDR}; using the current certificate, valid until "
                                      f"{until.replace('T', ' ')} UTC\n", code=0)
        # About ten seconds, never the 30 s a certificate that cannot log in gets.
        self.assertLess(elapsed, 28, r)
        self.assertEqual(self.sb.read(".ssh/vault-ssh-cert.pub"), cert)

    def test_ssh_signs_under_the_certificate_lock(self):
        lock_path = self.sb.path(".ssh", "vault-ssh-cert.pub.lock")
        with open(lock_path, "w") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            proc = subprocess.Popen([harness.TARN, "ssh", "web"], env=self.sb.env(), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.sb.home)
            try:
                self.assertTrue(harness.wait_until_open(proc, lock_path), "tarn ssh never took the lock")
                # Waiting for the lock, it has not signed.
                self.assertEqual([c for c in self.sb.vault_calls() if c[:3] == SIGN], [])
                self.assertIsNone(proc.poll())
            finally:
                fcntl.flock(held, fcntl.LOCK_UN)
            out, err = proc.communicate(timeout=120)
        self.assertEqual((proc.returncode, out.decode(), err.decode()),
                         (0, "Signing SSH certificate...\nConnecting to 10.0.0.1...\n", ""))
        self.assertEqual(len([c for c in self.sb.vault_calls() if c[:3] == SIGN]), 1)


class RealServer(Home, harness.TarnTestCase):
    """A server of this test's own: it is sealed or paused, which the shared one must never be. Run on
    both transports (the copy named RealServerOnClient runs every call through the client program)."""

    TRANSPORT = "auto"

    @classmethod
    def setUpClass(cls):
        bao = real_vault.require()
        if bao is None:
            raise unittest.SkipTest("no bao executable")
        cls.vault = real_vault.RealVault(bao)

    @classmethod
    def tearDownClass(cls):
        cls.vault.stop()

    def setUp(self):
        super().setUp()
        self.sb.link("ssh", os.path.join(harness.STANDINS, "ssh"))
        self.env = self.vault.use_in(self.sb)
        self.make_home(self.vault.addr)

    def run_tarn(self, *args, **env):
        return self.sb.run(*args, env={**self.env, "TZ": "UTC", "TARN_VAULT_TRANSPORT": self.TRANSPORT, **env})

    def sign_failed(self, addr):
        """How a signing request that got no answer is named: the client's run, or tarn's own request."""
        if self.TRANSPORT == "client":
            return re.escape("vault sign failed: exit status 2: no answer from " + addr)
        return re.escape(f"vault sign failed: POST {addr}/v1/ssh-client-signer/sign/ec2-user: no answer from Vault: ") + \
            "[^\n;]+"

    def test_sealed(self):
        addr = self.vault.addr
        self.vault.bao("operator", "seal")
        self.addCleanup(self.unseal)
        cases = [
            (["cert", "renew"], "", sealed_line(addr), 1),
            (["cert", "ensure"], "", "tarn: the SSH certificate could not be renewed: " + sealed_line(addr), 1),
            (["gh", "list"], "", sealed_line(addr), 1),
            (["ssh", "web"], "Signing SSH certificate...\n",
             "Certificate signing failed: "
             + ("vault sign failed: exit status 2" if self.TRANSPORT == "client"
                else "vault sign failed: POST ssh-client-signer/sign/ec2-user: HTTP 503: Vault is sealed")
             + "\n" + sealed_line(addr), 1),
        ]
        for args, out, err, code in cases:
            with self.subTest(args):
                self.assertRun(self.run_tarn(*args), out=out, err=err, code=code)
        self.assertFalse(os.path.exists(self.sb.path(".ssh", "vault-ssh-cert.pub")))
        self.assertEqual(self.sb.standin_log("ssh"), [])

    def test_sealed_with_a_certificate_at_hand_says_sealed(self):
        addr = self.vault.addr
        self.vault.bao("operator", "seal")
        self.addCleanup(self.unseal)
        sealed_en = sealed_line(addr).rstrip("\n")
        sealed_ko = KO_SEALED.replace(ADDR, addr).rstrip("\n")
        # ensure goes to Vault only for a certificate too close to its end
        # for reuse; tarn ssh signs anew for one of an hour.
        cases = [
            (["cert", "ensure"], "-1h:+5m", "", "en_US.UTF-8",
             "Warning: certificate signing failed: {}; using the current certificate, valid until {} UTC\n"),
            (["ssh", "web"], "-5m:+1h", "Signing SSH certificate...\nConnecting to 10.0.0.1...\n", "en_US.UTF-8",
             "Warning: certificate signing failed: {}; using the current certificate, valid until {} UTC\n"),
            (["cert", "ensure"], "-1h:+5m", "", "ko_KR.UTF-8",
             "경고: 인증서를 서명하지 못했습니다: {}. 현재 인증서를 사용합니다 (유효 기한: {} UTC)\n"),
        ]
        for args, validity, out, lang, warning in cases:
            with self.subTest(args=args, lang=lang):
                cert = self.place_cert(validity)
                until = subprocess.run(["ssh-keygen", "-L", "-f", self.sb.path(".ssh", "vault-ssh-cert.pub")],
                                       capture_output=True, text=True, env={**os.environ, "TZ": "UTC"}).stdout
                until = next(ln.split()[-1] for ln in until.splitlines() if ln.strip().startswith("Valid:"))
                r = self.sb.run(*args, env={**self.env, "TZ": "UTC"}, lang=lang)
                reason = sealed_ko if lang.startswith("ko") else sealed_en
                self.assertEqual((r.code, r.err), (0, warning.format(reason, until.replace("T", " "))), r)
                self.assertEqual(r.out, out)
                self.assertNotIn("exit status", r.err)
                self.assertEqual(self.sb.read(".ssh/vault-ssh-cert.pub"), cert)

    def unseal(self):
        key = next(line.split()[-1] for line in self.vault.read_log().splitlines() if "Unseal Key:" in line)
        self.vault.bao("operator", "unseal", key)

    def pause(self):
        os.kill(self.vault.proc.pid, signal.SIGSTOP)
        self.addCleanup(os.kill, self.vault.proc.pid, signal.SIGCONT)

    def test_paused_server_with_a_certificate_at_hand(self):
        cert = self.place_cert("-5m:+1h")
        until = subprocess.run(["ssh-keygen", "-L", "-f", self.sb.path(".ssh", "vault-ssh-cert.pub")],
                               capture_output=True, text=True, env={**os.environ, "TZ": "UTC"}).stdout
        until = next(ln.split()[-1] for ln in until.splitlines() if ln.strip().startswith("Valid:"))
        self.pause()
        start = time.monotonic()
        r = self.run_tarn("ssh", "web")
        elapsed = time.monotonic() - start
        self.assertEqual((r.code, r.out), (0, "Signing SSH certificate...\nConnecting to 10.0.0.1...\n"), r)
        failed = (re.escape("vault sign failed: timed out after 10000 ms: no answer from " + self.vault.addr)
                  if self.TRANSPORT == "client" else self.sign_failed(self.vault.addr))
        self.assertRegex(r.err, "^Warning: certificate signing failed: " + failed + re.escape(
            f"; using the current certificate, valid until {until.replace('T', ' ')} UTC\n") + "$")
        # About ten seconds; the client's own bound is 60.
        self.assertLess(elapsed, 40, r)
        self.assertEqual(self.sb.read(".ssh/vault-ssh-cert.pub"), cert)
        self.assertEqual(len(self.sb.standin_log("ssh")), 1)

    def test_paused_server_elsewhere_keeps_the_client_s_bound_and_names_the_address(self):
        addr = self.vault.addr
        self.pause()
        # The client's own bound, made short here; tarn sets none of its own.
        cases = [
            (["gh", "list"], "", re.escape(unreachable_line(addr))),
            # No token check here: the failed listing itself names the server.
            (["git", "profile", "list"], "",
             re.escape("Error reading sys/internal/ui/mounts/secret/tarn-cli/git: context deadline exceeded\n"
                       f"failed to list profiles: vault kv list failed: exit status 2: no answer from {addr}\n")
             if self.TRANSPORT == "client" else
             re.escape(f"failed to list profiles: GET {addr}/v1/sys/internal/ui/mounts/secret/tarn-cli/git: "
                       "no answer from Vault: ") + "[^\n]+\n"),
            (["ssh", "web"], "Signing SSH certificate...\n",
             "Certificate signing failed: " + self.sign_failed(addr) + "\n" + re.escape(unreachable_line(addr))),
        ]
        for args, out, err in cases:
            with self.subTest(args):
                r = self.run_tarn(*args, VAULT_CLIENT_TIMEOUT="2s")
                self.assertEqual((r.code, r.out), (1, out), r)
                self.assertRegex(r.err, "^" + err + "$")


real_vault.on_both_transports(globals())

if __name__ == "__main__":
    harness.main()
