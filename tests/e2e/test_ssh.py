"""tarn ssh: certificate signing through the vault client and the ssh run."""
import json
import os
import subprocess

import harness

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
                         [{"args": SIGN + ["public_key=" + pub], "vault_addr": "http://cfg:8200", "stdin": "null"}])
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
            ("public key missing", lambda sb: os.remove(sb.path(".ssh", "vault-ssh.pub")),
             signing, lambda sb: "Certificate signing failed: failed to read public key: open "
                                 f"{sb.path('.ssh', 'vault-ssh.pub')}: no such file or directory\n"),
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


if __name__ == "__main__":
    harness.main()
