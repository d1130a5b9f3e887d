"""tarn ssh: certificate signing through the vault client and the ssh run."""
import json
import os
import subprocess

import harness
import real_sshd

SIGN = ["write", "-field=signed_key", "ssh-client-signer/sign/ec2-user"]
CONFIG = "vault_addr: http://cfg:8200\nservers:\n  web: 10.0.0.1\n  db: db.internal\n"


class Ssh(harness.TarnTestCase):
    def setUp(self):
        super().setUp()
        # The harness puts the real ssh on PATH; these tests watch the stand-in.
        self.sb.link("ssh", os.path.join(harness.STANDINS, "ssh"))
        self.sb.vault_login()
        os.makedirs(self.sb.path(".ssh"), mode=0o700)
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "me@laptop",
                        "-f", self.sb.path(".ssh", "vault-ssh")], check=True, stdin=subprocess.DEVNULL)
        self.sb.write(".tarn/config.yaml", CONFIG)

    def ssh_log(self):
        return self.sb.standin_log("ssh")

    def ssh_args(self, host):
        return ["-i", self.sb.path(".ssh", "vault-ssh"),
                "-o", "CertificateFile=" + self.sb.path(".ssh", "vault-ssh-cert.pub"),
                "-o", "StrictHostKeyChecking=accept-new", "ec2-user@" + host]

    def set_ssh(self, name, value):
        with open(os.path.join(self.sb.ssh_state, name), "w") as f:
            f.write(value)

    def test_connects_with_a_fresh_certificate(self):
        r = self.sb.run("ssh", "web", stdin="", env={"VAULT_ADDR": "http://env:1"})
        self.assertRun(r, out="Signing SSH certificate...\nConnecting to 10.0.0.1...\n", err="", code=0)
        pub = self.sb.read(".ssh/vault-ssh.pub")
        self.assertEqual(self.sb.vault_log(),
                         [{"args": SIGN + ["public_key=-"], "vault_addr": "http://cfg:8200", "stdin": "pipe",
                           "input": pub}])
        cert = self.sb.read(".ssh/vault-ssh-cert.pub")
        self.assertTrue(cert.startswith("ssh-ed25519-cert-v01@openssh.com "), cert)
        self.assertEqual(self.sb.mode(".ssh/vault-ssh-cert.pub"), 0o600)
        info = subprocess.run(["ssh-keygen", "-L", "-f", self.sb.path(".ssh", "vault-ssh-cert.pub")],
                              capture_output=True, text=True, check=True).stdout
        self.assertIn("ec2-user", info)
        # ssh ran on our stdin and stdout, after the certificate was in place.
        [call] = self.ssh_log()
        self.assertEqual(call["args"], self.ssh_args("10.0.0.1"))
        self.assertEqual((call["stdin"], call["stdout"]), ("pipe", "pipe"))
        self.assertEqual(call["certificate"], cert)

    def test_configured_address_replaces_the_environment(self):
        cases = [("configured", "http://cfg:8200"), ("empty", "")]
        for name, addr in cases:
            with self.subTest(name):
                self.setUp()
                self.sb.write(".tarn/config.yaml", f'vault_addr: "{addr}"\nservers:\n  web: h\n')
                r = self.sb.run("ssh", "web", env={"VAULT_ADDR": "http://env:1"})
                self.assertEqual(r.code, 0, r)
                self.assertEqual([e["vault_addr"] for e in self.sb.vault_log()], [addr])
                self.assertEqual([e["vault_addr"] for e in self.ssh_log()], [addr])

    def test_every_run_signs_again_and_rewrites_the_certificate(self):
        self.sb.write(".ssh/vault-ssh-cert.pub", "stale certificate\n", mode=0o644)
        for _ in range(2):
            r = self.sb.run("ssh", "db")
            self.assertRun(r, out="Signing SSH certificate...\nConnecting to db.internal...\n", err="", code=0)
        self.assertEqual(len(self.sb.vault_log()), 2)
        calls = self.ssh_log()
        self.assertEqual(len(calls), 2)
        self.assertEqual(calls[1]["certificate"], self.sb.read(".ssh/vault-ssh-cert.pub"))
        self.assertTrue(calls[0]["certificate"].startswith("ssh-ed25519-cert-v01@openssh.com "))
        # An existing certificate file keeps its mode.
        self.assertEqual(self.sb.mode(".ssh/vault-ssh-cert.pub"), 0o644)

    def test_unknown_server_lists_the_configured_ones(self):
        cases = [
            ("absent name", "mail", CONFIG, ["  db", "  web"]),
            ("name differing in case", "Web", CONFIG, ["  db", "  web"]),
            ("no servers at all", "web", "vault_addr: x\nservers: {}\n", []),
        ]
        for name, server, config, lines in cases:
            with self.subTest(name):
                self.setUp()
                self.sb.write(".tarn/config.yaml", config)
                r = self.sb.run("ssh", server)
                self.assertEqual((r.out, r.code), ("", 1), r)
                head = f"Unknown server: {server}\nAvailable servers:\n"
                self.assertTrue(r.err.startswith(head), r)
                # The order of the names is not fixed.
                self.assertEqual(sorted(r.err[len(head):].splitlines()), lines)
                self.assertEqual(self.sb.vault_log(), [])
                self.assertEqual(self.ssh_log(), [])

    def test_failures(self):
        signing = "Signing SSH certificate...\n"
        # (name, setup(sb), stdout, stderr(sb)); every case exits 1. Paths in the
        # messages depend on the sandbox, hence stderr as a function of it.
        cases = [
            ("no configuration file", lambda sb: os.remove(sb.path(".tarn", "config.yaml")),
             "", lambda sb: "config not found: run 'tarn init' first\n"),
            ("configuration not YAML", lambda sb: sb.write(".tarn/config.yaml", "servers: [web\n"),
             "", lambda sb: "invalid config: line 2, column 1: "
                            "did not find expected ',' or ']' while parsing a flow sequence\n"),
            ("servers not a mapping of strings",
             lambda sb: sb.write(".tarn/config.yaml", "vault_addr: x\nservers:\n  web: {host: h}\n"),
             "", lambda sb: "invalid config: line 3: the host of server web must be a string, not a mapping\n"),
            ("servers a list", lambda sb: sb.write(".tarn/config.yaml", "servers:\n  - web\n"),
             "", lambda sb: "invalid config: line 2: servers must be a mapping, not a list\n"),
            ("public key missing: the failure, then the way out", lambda sb: os.remove(sb.path(".ssh", "vault-ssh.pub")),
             signing, lambda sb: "Certificate signing failed: failed to read public key: open "
                                 f"{sb.path('.ssh', 'vault-ssh.pub')}: no such file or directory\n"
                                 "Run 'tarn cert renew' to create the key pair ~/.ssh/vault-ssh and have Vault "
                                 "sign its certificate\n"),
            ("sealed: said so, no login offered",
             lambda sb: sb.vault_fail([{"match": ["write"], "server": "sealed"}]),
             signing, lambda sb: "Certificate signing failed: vault sign failed: exit status 2\n"
                                 "Vault at http://cfg:8200 is sealed: a login cannot help; its administrators must "
                                 "unseal it\n"),
            ("unreachable: the address named",
             lambda sb: sb.vault_fail([{"match": ["write"], "server": "unreachable"}]),
             signing, lambda sb: "Certificate signing failed: vault sign failed: exit status 2: no answer from "
                                 "http://cfg:8200\n"
                                 "Vault at http://cfg:8200 is unreachable: it did not answer; check the address and "
                                 "the network\n"),
            ("token missing: no login offered", lambda sb: sb.vault_login(valid=False),
             signing, lambda sb: "Certificate signing failed: vault sign failed: exit status 2\n"),
            ("vault missing from PATH", lambda sb: sb.hide("vault"),
             signing, lambda sb: "Certificate signing failed: vault sign failed: "
                                 'exec: "vault": executable file not found in $PATH\n'),
            ("certificate path is a directory", lambda sb: os.makedirs(sb.path(".ssh", "vault-ssh-cert.pub")),
             signing, lambda sb: "Certificate signing failed: open "
                                 f"{sb.path('.ssh', 'vault-ssh-cert.pub')}: is a directory\n"),
            ("remote shell exits non-zero", lambda sb: self.set_ssh("exit", "1"),
             signing + "Connecting to 10.0.0.1...\n", lambda sb: "SSH connection failed: exit status 1\n"),
            ("ssh reports an error", lambda sb: (self.set_ssh("exit", "255"),
                                                 self.set_ssh("stderr", "ssh: connect to host 10.0.0.1 port 22: "
                                                                        "Connection refused\n")),
             signing + "Connecting to 10.0.0.1...\n",
             lambda sb: "ssh: connect to host 10.0.0.1 port 22: Connection refused\n"
                        "SSH connection failed: exit status 255\n"),
            ("ssh missing from PATH", lambda sb: sb.hide("ssh"),
             signing + "Connecting to 10.0.0.1...\n",
             lambda sb: 'SSH connection failed: exec: "ssh": executable file not found in $PATH\n'),
        ]
        for name, setup, out, err in cases:
            with self.subTest(name):
                self.setUp()
                setup(self.sb)
                r = self.sb.run("ssh", "web")
                self.assertRun(r, out=out, err=err(self.sb), code=1)
                # Signing never checks the token nor offers a login.
                self.assertNotIn(["token", "lookup", "-format=json"], self.sb.vault_calls())
                self.assertNotIn("login", [c[0] for c in self.sb.vault_calls()])
                if out != signing + "Connecting to 10.0.0.1...\n":
                    # No certificate without a successful signing, and no connection.
                    self.assertFalse(os.path.isfile(self.sb.path(".ssh", "vault-ssh-cert.pub")))
                    self.assertEqual(self.ssh_log(), [])


# The remote shell reads these lines from our stdin: who logged in, and with
# what (sshd's ExposeAuthInfo names the method and the certificate).
REMOTE_SCRIPT = 'echo "user=$USER"; cat "$SSH_USER_AUTH"\n'
DOWN = "Certificate signing failed: vault sign failed: exit status 2\n"


class RealServer(harness.TarnTestCase):
    """tarn ssh with the real ssh against a real sshd that trusts the stand-in's CA."""

    def setUp(self):
        super().setUp()
        missing = real_sshd.available()
        self.assertIsNone(missing, "scripts/install-deps.sh installs what the real server needs")
        self.ca = os.path.join(self.sb.vault_state, "ca")  # the stand-in signs with this key
        self.keygen("-q", "-t", "ed25519", "-N", "", "-C", "stand-in CA", "-f", self.ca)
        self.sshd = real_sshd.RealSshd(self.sb.root, self.ca + ".pub")
        self.addCleanup(self.sshd.stop)
        self.sb.vault_login()
        self.make_home(self.sb.home)

    def keygen(self, *args):
        subprocess.run(["ssh-keygen", *args], check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)

    def make_home(self, home):
        os.makedirs(os.path.join(home, ".ssh"), mode=0o700, exist_ok=True)
        os.makedirs(os.path.join(home, ".tarn"), exist_ok=True)
        self.keygen("-q", "-t", "ed25519", "-N", "", "-C", "me@laptop", "-f", os.path.join(home, ".ssh", "vault-ssh"))
        with open(os.path.join(home, ".tarn", "config.yaml"), "w") as f:
            f.write(f"vault_addr: http://cfg:8200\nservers:\n  web: {real_sshd.ALIAS}\n")

    def cert_path(self, home=None):
        return os.path.join(home or self.sb.home, ".ssh", "vault-ssh-cert.pub")

    def place_cert(self, validity, *options, key="vault-ssh"):
        """Signs ~/.ssh/<key>.pub with the CA (ssh-keygen -V validity) into the certificate file."""
        pub = self.sb.path(".ssh", key + ".pub")
        if not os.path.exists(pub):
            self.keygen("-q", "-t", "ed25519", "-N", "", "-f", self.sb.path(".ssh", key))
        self.keygen("-q", "-s", self.ca, "-I", "placed", "-n", "ec2-user", *options, "-V", validity, pub)
        os.replace(self.sb.path(".ssh", key + "-cert.pub"), self.cert_path())
        return self.read_cert()

    def read_cert(self, home=None):
        with open(self.cert_path(home)) as f:
            return f.read()

    def valid_until(self):
        """The certificate's end in the test's time zone, from ssh-keygen -L."""
        info = subprocess.run(["ssh-keygen", "-L", "-f", self.cert_path()], capture_output=True, text=True,
                              check=True, env={**os.environ, "TZ": "KST-9"}).stdout
        valid = next(line.split() for line in info.splitlines() if line.strip().startswith("Valid:"))
        return valid[-1].replace("T", " ") + " KST"

    def remote(self, cert):
        return f"user=ec2-user\npublickey {cert.split()[0]} {cert.split()[1]}\n"

    def run_tarn(self, *args, home=None, lang="en_US.UTF-8"):
        env = {**self.sshd.env(), "TZ": "KST-9"}
        if home:
            env["HOME"] = home
        return self.sb.run(*args, stdin=REMOTE_SCRIPT, env=env, lang=lang)

    def fresh(self):
        """Forgets the certificate and the calls of the last case."""
        if os.path.exists(self.cert_path()):
            os.remove(self.cert_path())
        self.sb.clear_standin_log("vault")
        for name in ("fail.json", "sign_validity"):
            if os.path.exists(os.path.join(self.sb.vault_state, name)):
                os.remove(os.path.join(self.sb.vault_state, name))
        self.sb.link("vault", os.path.join(harness.STANDINS, "vault"))
        self.sb.vault_login()

    def test_reuse_connects_with_a_valid_certificate_and_no_vault_run(self):
        # vault is not even on PATH: nothing may need it.
        for args in (["ssh", "--reuse", "web"], ["ssh", "-r", "web"], ["ssh", "web", "-r"]):
            with self.subTest(args):
                self.fresh()
                cert = self.place_cert("-5m:+1h")
                self.sb.hide("vault")
                logins = len(self.sshd.accepted())
                r = self.run_tarn(*args)
                self.assertRun(r, out=f"Using the current SSH certificate, valid until {self.valid_until()}\n"
                                      f"Connecting to {real_sshd.ALIAS}...\n" + self.remote(cert), err="", code=0)
                self.assertEqual(self.sb.vault_log(), [])
                self.assertEqual(self.read_cert(), cert)
                self.assertEqual(len(self.sshd.accepted()), logins + 1)

    def test_reuse_signs_when_the_certificate_cannot_be_used(self):
        cases = [
            ("30 s left", lambda: self.place_cert("-1h:+30s")),
            ("expired", lambda: self.place_cert("-2h:-1h")),
            ("not valid yet", lambda: self.place_cert("+1h:+3h")),
            ("for another key", lambda: self.place_cert("-5m:+1h", key="other")),
            ("a host certificate", lambda: self.place_cert("-5m:+1h", "-h")),
            ("for another principal", lambda: self.place_cert("-5m:+1h", "-n", "admin")),
            ("damaged", lambda: self.sb.write(".ssh/vault-ssh-cert.pub", self.place_cert("-5m:+1h")[:300] + "\n")),
            ("not a certificate", lambda: self.sb.write(".ssh/vault-ssh-cert.pub", self.sb.read(".ssh/vault-ssh.pub"))),
            ("absent", lambda: None),
        ]
        for name, setup in cases:
            with self.subTest(name):
                self.fresh()
                setup()
                r = self.run_tarn("ssh", "-r", "web")
                cert = self.read_cert()
                self.assertRun(r, out=f"Signing SSH certificate...\nConnecting to {real_sshd.ALIAS}...\n"
                                      + self.remote(cert), err="", code=0)
                self.assertEqual([c[:3] for c in self.sb.vault_calls()],
                                 [["write", "-field=signed_key", "ssh-client-signer/sign/ec2-user"]])
                self.assertIn("tarn-test", subprocess.run(["ssh-keygen", "-L", "-f", self.cert_path()],
                                                          capture_output=True, text=True).stdout)

    def test_reuse_keeps_what_vault_signed_for_its_lifetime(self):
        # (validity the stand-in signs with, Vault runs for two connections in a row)
        for validity, runs in (("+1h", 1), ("+30s", 2)):
            with self.subTest(validity):
                self.fresh()
                self.sb.write(os.path.relpath(os.path.join(self.sb.vault_state, "sign_validity"), self.sb.home),
                              validity + "\n")
                for _ in range(2):
                    r = self.run_tarn("ssh", "-r", "web")
                    self.assertEqual(r.code, 0, r)
                    self.assertTrue(r.out.endswith(self.remote(self.read_cert())), r)
                self.assertEqual(len(self.sb.vault_log()), runs)

    def test_vault_down_connects_with_a_valid_certificate_and_warns(self):
        outages = [
            ("token missing", lambda: self.sb.vault_login(valid=False), "exit status 2"),
            ("sealed", lambda: self.sb.vault_fail([{"match": ["write"], "server": "sealed"}]), "exit status 2"),
            ("unreachable", lambda: self.sb.vault_fail([{"match": ["write"], "server": "unreachable"}]),
             "exit status 2: no answer from http://cfg:8200"),
            ("vault missing", lambda: self.sb.hide("vault"),
             'exec: "vault": executable file not found in $PATH'),
        ]
        for name, outage, reason in outages:
            with self.subTest(name):
                self.fresh()
                cert = self.place_cert("-5m:+1h")
                outage()
                r = self.run_tarn("ssh", "web")
                self.assertRun(r, out=f"Signing SSH certificate...\nConnecting to {real_sshd.ALIAS}...\n"
                                      + self.remote(cert),
                               err=f"Warning: certificate signing failed: vault sign failed: {reason}; "
                                   f"using the current certificate, valid until {self.valid_until()}\n", code=0)
                self.assertEqual(self.read_cert(), cert)
        with self.subTest("Korean"):
            self.fresh()
            cert = self.place_cert("-5m:+1h")
            self.sb.vault_login(valid=False)
            r = self.run_tarn("ssh", "web", lang="ko_KR.UTF-8")
            self.assertRun(r, out=f"SSH 인증서를 서명하는 중...\n{real_sshd.ALIAS}에 접속하는 중...\n" + self.remote(cert),
                           err="경고: 인증서를 서명하지 못했습니다: vault sign failed: exit status 2. "
                               f"현재 인증서를 사용합니다 (유효 기한: {self.valid_until()})\n", code=0)
        with self.subTest("a certificate without end"):
            self.fresh()
            cert = self.place_cert("always:forever")
            self.sb.vault_login(valid=False)
            r = self.run_tarn("ssh", "-r", "web")
            self.assertRun(r, out=f"Using the current SSH certificate, which never expires\n"
                                  f"Connecting to {real_sshd.ALIAS}...\n" + self.remote(cert), err="", code=0)
            r = self.run_tarn("ssh", "web")
            self.assertRun(r, err="Warning: certificate signing failed: vault sign failed: exit status 2; "
                                  "using the current certificate, which never expires\n", code=0)

    def test_vault_down_without_a_usable_certificate_fails(self):
        cases = [
            ("expired", lambda: self.place_cert("-2h:-1h")),
            ("30 s left", lambda: self.place_cert("-1h:+30s")),
            ("for another key", lambda: self.place_cert("-5m:+1h", key="other")),
            ("damaged", lambda: self.sb.write(".ssh/vault-ssh-cert.pub", "ssh-ed25519-cert-v01@openssh.com AAAA\n")),
            ("absent", lambda: None),
        ]
        for name, setup in cases:
            for args in (["ssh", "web"], ["ssh", "-r", "web"]):
                with self.subTest(name, args=args):
                    self.fresh()
                    setup()
                    before = self.read_cert() if os.path.exists(self.cert_path()) else None
                    self.sb.vault_login(valid=False)
                    logins = len(self.sshd.accepted())
                    r = self.run_tarn(*args)
                    self.assertRun(r, out="Signing SSH certificate...\n", err=DOWN, code=1)
                    self.assertEqual(len(self.sshd.accepted()), logins)
                    self.assertEqual(self.read_cert() if os.path.exists(self.cert_path()) else None, before)

    def test_any_home_directory(self):
        homes = ["home with blanks", "o'brien \"quoted\" back\\slash #hash", "50%h percent", "${HOME} dollar"]
        for name in homes:
            with self.subTest(name):
                home = os.path.join(self.sb.root, name)
                self.make_home(home)
                self.sb.clear_standin_log("vault")
                r = self.run_tarn("ssh", "web", home=home)
                cert = self.read_cert(home)
                self.assertRun(r, out=f"Signing SSH certificate...\nConnecting to {real_sshd.ALIAS}...\n"
                                      + self.remote(cert), err="", code=0)
                # The next connection finds the certificate again where it was written.
                r = self.run_tarn("ssh", "-r", "web", home=home)
                self.assertEqual((r.code, r.err), (0, ""), r)
                self.assertTrue(r.out.endswith(self.remote(cert)), r)
                self.assertEqual(len(self.sb.vault_log()), 1)


if __name__ == "__main__":
    harness.main()
