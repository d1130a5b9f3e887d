"""tarn vault login / tarn vault status: the address they hand to the client,
the streams the client gets, and how failures are reported."""
import os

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
                    out = f"Vault client: {self.sb.bin}/{client}\n" + out
                r = self.sb.run("vault", "status", stdin="", env={"VAULT_ADDR": "http://env:1"})
                self.assertRun(r, out=out, err=err, code=0)
                want_log = [{"args": ["status"], "vault_addr": "http://cfg:8200", "stdin": "null"}] if client else []
                self.assertEqual(self.sb.vault_log(), want_log)

    def test_status_without_config_uses_the_default_address(self):
        r = self.sb.run("vault", "status", env={"VAULT_ADDR": "http://env:1"})
        self.assertEqual(r.code, 0)
        self.assertEqual([e["vault_addr"] for e in self.sb.vault_log()], [DEFAULT_ADDR])


if __name__ == "__main__":
    harness.main()
