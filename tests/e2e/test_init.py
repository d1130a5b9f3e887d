"""tarn init: the overwrite prompt, its own login messages, the server-list
fetch and the configuration file it writes."""
import os

import yaml

import build_settings
import harness

DEFAULT_ADDR = build_settings.default_vault_addr()
SERVERS = "secret/tarn-cli/config"
CHECK = "Checking Vault authentication...\n"
NOT_LOGGED_IN = "Not logged in to Vault. Starting OIDC login...\n"
FETCH = "Fetching server configuration from Vault...\n"
HINT = "Make sure 'secret/tarn-cli/config' exists in Vault\n"
LOOKUP = ["token", "lookup", "-format=json"]
LOGIN = ["login", "-method=oidc", "role=default"]
GET = ["kv", "get", "-format=json", SERVERS]


class Init(harness.TarnTestCase):
    def config_path(self):
        return self.sb.path(".tarn", "config.yaml")

    def saved(self):
        with open(self.config_path()) as f:
            return yaml.safe_load(f)

    def saved_text(self):
        return self.sb.read(".tarn/config.yaml")

    def success_out(self, servers_lines):
        return f"Config saved to {self.config_path()}\n\nAvailable servers:\n" + servers_lines

    def test_first_run_fetches_and_saves(self):
        self.sb.vault_login()
        self.sb.vault_seed(SERVERS, {"web": "10.0.0.1"})
        r = self.sb.run("init", env={"VAULT_ADDR": "http://env:8200"})
        self.assertRun(r, out=CHECK + FETCH + self.success_out("  web: 10.0.0.1\n"), err="", code=0)
        self.assertEqual(self.saved(), {"vault_addr": "http://env:8200", "servers": {"web": "10.0.0.1"}})
        self.assertEqual(self.sb.mode(".tarn"), 0o700)
        self.assertEqual(self.sb.mode(".tarn/config.yaml"), 0o600)
        log = self.sb.vault_log()
        self.assertEqual([e["args"] for e in log], [LOOKUP, GET])
        self.assertEqual({e["vault_addr"] for e in log}, {"http://env:8200"})
        self.assertEqual({e["stdin"] for e in log}, {"null"})

    def test_address_saved(self):
        # (name, environment given to tarn, address expected in the file and seen by the client)
        cases = [
            ("VAULT_ADDR set", {"VAULT_ADDR": "http://env:8200"}, "http://env:8200"),
            ("VAULT_ADDR empty", {"VAULT_ADDR": ""}, DEFAULT_ADDR),
            ("VAULT_ADDR unset", {}, DEFAULT_ADDR),
        ]
        for name, env, want in cases:
            with self.subTest(name):
                self.setUp()
                self.sb.vault_login()
                self.sb.vault_seed(SERVERS, {"a": "h"})
                r = self.sb.run("init", env=env, unset=() if env else ("VAULT_ADDR",))
                self.assertEqual(r.code, 0, r)
                self.assertEqual(self.saved()["vault_addr"], want)
                self.assertEqual({e["vault_addr"] for e in self.sb.vault_log()}, {want})

    def test_several_servers_are_all_listed(self):
        self.sb.vault_login()
        servers = {"web": "10.0.0.1", "db": "db.internal", "bastion": "b.example.com"}
        self.sb.vault_seed(SERVERS, servers)
        r = self.sb.run("init")
        self.assertEqual(r.code, 0, r)
        head = CHECK + FETCH + self.success_out("")
        self.assertTrue(r.out.startswith(head), r.out)
        # The order of the server lines is not fixed.
        self.assertEqual(sorted(r.out[len(head):].splitlines()),
                         sorted(f"  {n}: {h}" for n, h in servers.items()))
        self.assertEqual(self.saved()["servers"], servers)

    def test_empty_or_deleted_server_secret_saves_no_servers(self):
        for name, fields in [("no fields", {}), ("soft-deleted", None)]:
            with self.subTest(name):
                self.setUp()
                self.sb.vault_login()
                self.sb.vault_seed(SERVERS, fields)
                r = self.sb.run("init")
                self.assertRun(r, out=CHECK + FETCH + self.success_out(""), err="", code=0)
                self.assertEqual(self.saved()["servers"], {})
                self.assertIn("servers: {}", self.saved_text())

    def test_login_when_not_logged_in(self):
        self.sb.vault_seed(SERVERS, {"web": "h"})
        r = self.sb.run("init", stdin="")
        self.assertRun(r, out=CHECK + NOT_LOGGED_IN + "Success! You are now authenticated.\n" + FETCH
                       + self.success_out("  web: h\n"), err="", code=0)
        log = self.sb.vault_log()
        self.assertEqual([e["args"] for e in log], [LOOKUP, LOGIN, GET])
        self.assertEqual([e["stdin"] for e in log], ["null", "pipe", "null"])

    def test_failures(self):
        start_error = 'exec: "vault": executable file not found in $PATH'
        # (name, setup, stdout, stderr)
        cases = [
            ("login refused", lambda sb: open(os.path.join(sb.vault_state, "login_fails"), "w").close(),
             CHECK + NOT_LOGGED_IN,
             "Error authenticating: stand-in login refused\nVault login failed: exit status 2\n"),
            ("vault missing from PATH", lambda sb: sb.hide("vault"),
             CHECK + NOT_LOGGED_IN, f"Vault login failed: {start_error}\n"),
            ("server secret missing", lambda sb: sb.vault_login(),
             CHECK + FETCH + HINT, "Failed to fetch config from Vault: failed to fetch config: exit status 2\n"),
            ("access denied", lambda sb: (sb.vault_login(), sb.vault_seed(SERVERS, {"a": "b"}),
                                          sb.vault_fail([{"match": ["kv", "get"], "exit": 2,
                                                          "stderr": "Error reading: permission denied"}])),
             CHECK + FETCH + HINT, "Failed to fetch config from Vault: failed to fetch config: exit status 2\n"),
            ("a number instead of a host", lambda sb: (sb.vault_login(), sb.vault_seed(SERVERS, {"web": 22})),
             CHECK + FETCH + HINT,
             "Failed to fetch config from Vault: failed to parse response: "
             "field \"web\" of secret/tarn-cli/config is a number, not a string\n"),
            ("an object instead of a host",
             lambda sb: (sb.vault_login(), sb.vault_seed(SERVERS, {"web": {"host": "h"}})),
             CHECK + FETCH + HINT,
             "Failed to fetch config from Vault: failed to parse response: "
             "field \"web\" of secret/tarn-cli/config is an object, not a string\n"),
        ]
        for name, setup, out, err in cases:
            with self.subTest(name):
                self.setUp()
                setup(self.sb)
                r = self.sb.run("init")
                self.assertRun(r, out=out, err=err, code=1)
                self.assertFalse(os.path.lexists(self.sb.path(".tarn")))

    def test_save_failure(self):
        self.sb.vault_login()
        self.sb.vault_seed(SERVERS, {"web": "h"})
        self.sb.write(".tarn", "a file where the directory belongs")
        r = self.sb.run("init")
        self.assertRun(r, out=CHECK + FETCH,
                       err=f"Failed to save config: mkdir {self.sb.path('.tarn')}: not a directory\n", code=1)

    def test_overwrite_prompt(self):
        old = "vault_addr: http://old\nservers:\n  old: old.host\n"
        # (answer on stdin, proceeds)
        cases = [("y\n", True), ("Y\n", True), ("  y  anything\n", True), ("y", True),
                 ("yes\n", False), ("n\n", False), ("\n", False), ("", False), ("N\n", False), ("no y\n", False)]
        for answer, proceeds in cases:
            with self.subTest(answer=answer):
                self.setUp()
                self.sb.vault_login()
                self.sb.vault_seed(SERVERS, {"new": "new.host"})
                self.sb.write(".tarn/config.yaml", old, mode=0o640)
                r = self.sb.run("init", stdin=answer)
                prompt = f"Config already exists at {self.config_path()}\nOverwrite? [y/N]: "
                if proceeds:
                    self.assertRun(r, out=prompt + CHECK + FETCH + self.success_out("  new: new.host\n"), err="",
                                   code=0)
                    self.assertEqual(self.saved()["servers"], {"new": "new.host"})
                    self.assertEqual(self.sb.mode(".tarn/config.yaml"), 0o640)
                else:
                    self.assertRun(r, out=prompt + "Cancelled\n", err="", code=0)
                    self.assertEqual(self.saved_text(), old)
                    self.assertEqual(self.sb.vault_log(), [])

    def test_yes_flag_overwrites_without_asking(self):
        for flag in ("--yes", "-y"):
            with self.subTest(flag=flag):
                self.setUp()
                self.sb.vault_login()
                self.sb.vault_seed(SERVERS, {"new": "new.host"})
                self.sb.write(".tarn/config.yaml", "vault_addr: http://old\nservers:\n  old: old.host\n")
                r = self.sb.run("init", flag, stdin="")
                self.assertRun(r, out=f"Config already exists at {self.config_path()}\n" + CHECK + FETCH
                               + self.success_out("  new: new.host\n"), err="", code=0)
                self.assertEqual(self.saved()["servers"], {"new": "new.host"})

    def test_old_file_kept_when_fetch_fails(self):
        old = "vault_addr: http://old\nservers:\n  old: old.host\n"
        self.sb.write(".tarn/config.yaml", old)
        self.sb.vault_login()
        r = self.sb.run("init", stdin="y\n")
        self.assertEqual(r.code, 1, r)
        self.assertEqual(self.saved_text(), old)


if __name__ == "__main__":
    harness.main()
