"""tarn vault login / tarn vault status: the address they hand to the client,
the streams the client gets, and how failures are reported."""
import json
import os
import subprocess

import build_settings
import harness

DEFAULT_ADDR = build_settings.default_vault_addr()
LOGIN = ["login", "-method=oidc", "role=default"]
START_ERROR = 'exec: "vault": executable file not found in $PATH'


class VaultCommands(harness.TarnTestCase):
    def write_config(self, content):
        self.sb.write(".tarn/config.yaml", content)

    def test_login_address_comes_from_the_config_file(self):
        # (name, config file content or None, expected VAULT_ADDR seen by the client)
        cases = [
            ("no config: default even though VAULT_ADDR is set", None, DEFAULT_ADDR),
            ("configured address replaces VAULT_ADDR", "vault_addr: http://cfg:8200\nservers: {}\n", "http://cfg:8200"),
            ("empty configured address is passed as empty", "vault_addr: \"\"\nservers: {}\n", ""),
            ("missing key reads as empty", "servers: {}\n", ""),
            ("invalid config: default", "vault_addr: [broken\n", DEFAULT_ADDR),
        ]
        for name, content, want in cases:
            with self.subTest(name):
                self.setUp()
                if content is not None:
                    self.write_config(content)
                # A pipe as stdin shows that the login gets our own stdin.
                r = self.sb.run("vault", "login", stdin="", env={"VAULT_ADDR": "http://env:1"})
                self.assertRun(r, out="Success! You are now authenticated.\n", err="", code=0)
                self.assertEqual(self.sb.vault_log(),
                                 [{"args": LOGIN, "vault_addr": want, "stdin": "pipe"}])

    def test_login_runs_even_with_a_valid_token(self):
        self.sb.vault_login()
        r = self.sb.run("vault", "login", "extra", "args")
        self.assertRun(r, out="Success! You are now authenticated.\n", err="", code=0)
        self.assertEqual(self.sb.vault_calls(), [LOGIN])

    def test_login_failures(self):
        cases = [
            ("client refuses", "login_fails",
             "Error authenticating: stand-in login refused\nVault login failed: exit status 2\n"),
            ("client missing from PATH", "hide", f"Vault login failed: {START_ERROR}\n"),
        ]
        for name, setup, err in cases:
            with self.subTest(name):
                self.setUp()
                if setup == "hide":
                    self.sb.hide("vault")
                else:
                    open(os.path.join(self.sb.vault_state, setup), "w").close()
                r = self.sb.run("vault", "login")
                self.assertRun(r, out="", err=err, code=1)

    def test_status_shows_the_client_and_never_fails(self):
        table = "Key             Value\n---             -----\nSealed          "
        refused = ('Error checking seal status: Get "http://cfg:8200/v1/sys/seal-status": '
                   "dial tcp cfg:8200: connect: connection refused\n")
        # (name, status exit of the client or None, the client's name on PATH or None, expected stdout, stderr)
        cases = [
            ("unsealed", None, "vault", table + "false\n", ""),
            ("sealed", 2, "vault", table + "true\n", ""),
            ("error", 1, "vault", "", refused),
            ("bao where no vault", None, "bao", table + "false\n", ""),
            ("client missing", None, None, "", 'exec: "vault": executable file not found in $PATH\n'),
        ]
        for name, code, client, out, err in cases:
            with self.subTest(name):
                self.setUp()
                self.write_config("vault_addr: http://cfg:8200\nservers: {}\n")
                if code is not None:
                    with open(os.path.join(self.sb.vault_state, "status_exit"), "w") as f:
                        f.write(str(code))
                self.sb.hide("vault")
                if client:
                    self.sb.link(client, os.path.join(harness.STANDINS, "vault"))
                    out = (f"Vault client: {self.sb.bin}/{client}\n"
                           "Vault address: http://cfg:8200 (from ~/.tarn/config.yaml)\n" + out)
                r = self.sb.run("vault", "status", stdin="", env={"VAULT_ADDR": "http://env:1"})
                self.assertRun(r, out=out, err=err, code=0)
                want_log = [{"args": ["status"], "vault_addr": "http://cfg:8200", "stdin": "null"}] if client else []
                self.assertEqual(self.sb.vault_log(), want_log)

    def test_status_without_config_uses_the_default_address(self):
        r = self.sb.run("vault", "status", env={"VAULT_ADDR": "http://env:1"})
        self.assertEqual(r.code, 0)
        self.assertIn(f"Vault address: {DEFAULT_ADDR} (built in)\n", r.out)
        self.assertEqual([e["vault_addr"] for e in self.sb.vault_log()], [DEFAULT_ADDR])


CONFIGURED = "http://cfg:8200"
ENV = "http://env:1"
# Every command that reaches Vault, and whether it follows the configured
# address even when VAULT_ADDR names another (True) or the common rule.
VAULT_COMMANDS = [
    (["gh", "list"], False),
    (["gh", "switch", "work"], False),
    (["gh", "set", "work", "alice"], False),
    (["gh", "remove", "work"], False),
    (["git", "profile", "list"], False),
    (["git", "profile", "set", "work"], False),
    (["git", "profile", "delete", "gone"], False),
    (["git", "sync", "status", "work"], False),
    (["git", "sync", "pull", "work"], False),
    (["git", "sync", "push", "work"], False),
    (["git", "ssh", "generate", "work", "github"], False),
    (["git", "pat", "set", "work", "github"], False),
    (["git", "backup"], False),
    (["git", "restore"], False),
    (["init"], False),
    (["doctor", "--offline"], False),
    (["ssh", "web"], True),
    (["cert", "renew"], True),
    (["cert", "ensure"], True),
    (["vault", "login"], True),
    (["vault", "status"], True),
]


class AddressRule(harness.TarnTestCase):
    """The address each Vault-using command hands the client: with VAULT_ADDR
    unset every command takes the configured one; a set VAULT_ADDR wins only
    for the commands of the common rule."""

    def test_every_command_with_and_without_vault_addr(self):
        for env in (None, ENV):
            for args, configured_only in VAULT_COMMANDS:
                with self.subTest(env=env, args=args):
                    self.setUp()
                    self.sb.vault_login()
                    # `tarn ssh` hands over to ssh: the stand-in, never a real connection.
                    self.sb.link("ssh", os.path.join(harness.STANDINS, "ssh"))
                    self.sb.write(".tarn/config.yaml", f"vault_addr: {CONFIGURED}\nservers:\n  web: 10.0.0.5\n")
                    self.sb.vault_seed("secret/tarn-cli/config", {"servers": {"web": "10.0.0.5"}})
                    os.makedirs(self.sb.path(".ssh"), mode=0o700)
                    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", self.sb.path(".ssh", "vault-ssh")],
                                   check=True, stdin=subprocess.DEVNULL)
                    r = self.sb.run(*args, stdin="y\nghp_x\n", env={"VAULT_ADDR": env} if env else None)
                    seen = {e["vault_addr"] for e in self.sb.vault_log()}
                    self.assertTrue(seen, f"no Vault call: {r!r}")
                    want = CONFIGURED if env is None or configured_only else ENV
                    self.assertEqual(seen, {want}, r)

    def test_doctor_names_both_addresses_when_they_differ(self):
        self.sb.write(".tarn/config.yaml", f"vault_addr: {CONFIGURED}\nservers: {{}}\n")
        cases = [
            # (VAULT_ADDR, the vault_client line's verdict, a part of its summary)
            (None, "ok", f"address {CONFIGURED} (from ~/.tarn/config.yaml)"),
            (CONFIGURED, "ok", f"address {CONFIGURED} (from VAULT_ADDR)"),
            (ENV, "warn", f"address {ENV} (from VAULT_ADDR); but ~/.tarn/config.yaml has vault_addr {CONFIGURED}: "
                          f"git, gh, init and doctor use {ENV} (VAULT_ADDR); "
                          f"ssh, cert, vault login and vault status use {CONFIGURED}"),
        ]
        for env, verdict, summary in cases:
            with self.subTest(env=env):
                r = self.sb.run("doctor", "--offline", "--json", env={"VAULT_ADDR": env} if env else None)
                found = next(c for c in json.loads(r.out)["checks"] if c["id"] == "vault_client")
                self.assertEqual(found["status"], verdict, found)
                self.assertIn(summary, found["summary"])
                if verdict == "warn":
                    self.assertEqual(found["fix"], f"unset VAULT_ADDR to use {CONFIGURED} everywhere, "
                                                   "or run `tarn init` with it set to save it as vault_addr")


if __name__ == "__main__":
    harness.main()
