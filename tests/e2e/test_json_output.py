"""--json on the list and status commands: one JSON document on stdout holding
the facts of the text form, errors on stderr with the text form's exit
status, and never a secret."""
import json
import os
import re
import subprocess
import unittest

import harness

ROOT = "secret/tarn-cli/git"
PAT = "ghp_JsonSecretPat0123456789abcdef"
TOKEN_ID = "hvs.JsonSecretToken0123456789"


class JsonCase(harness.TarnTestCase):
    def setUp(self):
        super().setUp()
        with open(os.path.join(self.sb.vault_state, "token"), "w") as f:
            json.dump({"id": TOKEN_ID}, f)
        self.keys = {}
        self.store_provider("work", "github", gh_username="alice", pat=PAT)
        self.store_provider("work", "gitlab")
        self.store_provider("home", "github")

    def keypair(self, name):
        path = os.path.join(self.sb.tmp, name)
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", name, "-f", path],
                       check=True, stdin=subprocess.DEVNULL)
        with open(path) as f, open(path + ".pub") as g:
            return f.read(), g.read()

    def store_provider(self, profile, provider, **extra):
        priv, pub = self.keypair(f"{profile}-{provider}")
        self.keys[(profile, provider)] = priv
        self.sb.vault_seed(f"{ROOT}/{profile}/{provider}", {
            "user_name": f"{profile} {provider}", "user_email": f"{profile}@{provider}.example",
            "ssh_host": f"{provider}-{profile}", "ssh_private_key": priv, "ssh_public_key": pub, **extra})

    def json_run(self, *args, code=0):
        r = self.sb.run(*args, "--json")
        self.assertEqual(r.err, "", r)
        self.assertEqual(r.code, code, r)
        self.assertNoSecret(r.out)
        return json.loads(r.out)

    def assertNoSecret(self, text):
        for secret in [PAT, TOKEN_ID, "PRIVATE KEY", *(k.strip() for k in self.keys.values())]:
            self.assertNotIn(secret, text)


class ListFormsTest(JsonCase):
    def test_profile_list(self):
        doc = self.json_run("git", "profile", "list")
        text = self.sb.run("git", "profile", "list")
        self.assertEqual(doc, {"profiles": ["home", "work"]})
        # The text form lists the store's entries as they are; the JSON names them as commands take them.
        self.assertEqual(text.out, "Available profiles:\n- home/\n- work/\n")

    def test_gh_list(self):
        doc = self.json_run("gh", "list")
        self.assertEqual(doc, {"profiles": [{"profile": "home", "gh_username": None},
                                            {"profile": "work", "gh_username": "alice"}]})
        text = self.sb.run("gh", "list").out.splitlines()[1:]
        self.assertEqual([re.split(r"\s+->\s+", line.strip()) for line in text],
                         [["home", "(not set)"], ["work", "alice"]])

    def test_bindings(self):
        self.assertEqual(self.json_run("git", "profile", "bindings"), {"bindings": []})
        dirs = [self.sb.path("src", n) for n in ("a", "b")]
        for d in dirs:
            os.makedirs(d)
        self.assertEqual(self.sb.run("git", "profile", "bind", "work", dirs[0], "-p", "github", "--sign").code, 0)
        self.assertEqual(self.sb.run("git", "profile", "bind", "home", dirs[1]).code, 0)
        doc = self.json_run("git", "profile", "bindings")
        self.assertEqual(doc, {"bindings": [
            {"kind": "directory", "dir": dirs[0], "profile": "work", "provider": "github", "sign": True,
             "guard": False, "active": True},
            {"kind": "directory", "dir": dirs[1], "profile": "home", "provider": "github", "sign": False,
             "guard": False, "active": True}]})
        text = self.sb.run("git", "profile", "bindings").out
        for b in doc["bindings"]:
            self.assertIn(b["dir"], text)

    def test_sync_status(self):
        self.assertEqual(self.sb.run("git", "profile", "set", "work").code, 0)
        self.sb.git("config", "--global", "user.email", "new@example.com")
        with open(self.sb.path(".ssh", "tarn_work_github"), "a") as f:
            f.write("\n")
        doc = self.json_run("git", "sync", "status", "work")
        self.assertEqual((doc["profile"], doc["in_sync"]), ("work", False))
        text = self.sb.run("git", "sync", "status", "work").out.splitlines()
        self.assertEqual(text[0], "Differences:")
        self.assertEqual(text[1:], [f"- [{d['provider']}] {d['field']}: local={d['local']} remote={d['remote']}"
                                    for d in doc["differences"]])
        self.assertIn({"provider": "github", "field": "user_email", "local": "new@example.com",
                       "remote": "work@github.example"}, doc["differences"])
        # The token and the keys only ever show as "(diff)".
        secret_fields = {"pat", "ssh_private_key"}
        found = {d["field"] for d in doc["differences"] if d["provider"] == "github"}
        self.assertTrue(secret_fields <= found, found)
        for d in doc["differences"]:
            if d["field"] in secret_fields:
                self.assertEqual((d["local"], d["remote"]), ("(diff)", "(diff)"))

    def test_sync_status_in_step(self):
        # A profile whose one provider was just pulled matches.
        self.assertEqual(self.sb.run("git", "profile", "set", "home").code, 0)
        doc = self.json_run("git", "sync", "status", "home")
        self.assertEqual(doc, {"profile": "home", "in_sync": True, "differences": []})
        self.assertEqual(self.sb.run("git", "sync", "status", "home").out, "Local and Vault profiles match.\n")


class NotUtf8Test(JsonCase):
    """Names and identities are bytes: text that is not UTF-8 reaches the document as U+FFFD, never an abort."""

    BAD = os.fsdecode(b"caf\xe9 \xff")  # the bytes as Python passes them on
    SHOWN = "caf\ufffd \ufffd"

    def test_every_json_form(self):
        self.assertEqual(self.sb.run("git", "profile", "set", "work").code, 0)
        bound = self.sb.path("src", self.BAD)
        os.makedirs(bound)
        r = self.sb.run("git", "profile", "bind", "work", bound, "-p", "github")
        self.assertEqual(r.code, 0, r)
        self.sb.git("config", "--global", "user.name", self.BAD)
        os.makedirs(self.sb.path(".ssh"), exist_ok=True)
        key = self.sb.path(".ssh", "vault-ssh")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True, stdin=subprocess.DEVNULL)
        subprocess.run(["ssh-keygen", "-q", "-s", key, "-I", os.fsencode(self.BAD), "-n", "ec2-user", "-V", "-5m:+1h",
                        key + ".pub"], check=True, stdin=subprocess.DEVNULL)
        # (command, exit status, where the text lands in the document)
        cases = [
            (("git", "profile", "bindings"), 0, lambda d: d["bindings"][0]["dir"].rsplit("/", 1)[1]),
            (("git", "sync", "status", "work"), 0,
             lambda d: next(x["local"] for x in d["differences"] if x["field"] == "user_name")),
            (("cert", "status"), 0, lambda d: d["key_id"]),
            (("doctor", "--offline"), None,
             lambda d: next(c["summary"] for c in d["checks"] if c["id"] == "git_identity").split(" <")[0]),
        ]
        for args, code, where in cases:
            with self.subTest(args):
                r = self.sb.run(*args, "--json")
                if code is not None:
                    self.assertEqual(r.code, code, r)
                self.assertIn(r.code, (0, 1), r)
                self.assertNotIn("terminate", r.err)
                self.assertNoSecret(r.out)
                self.assertIn(self.SHOWN, where(json.loads(r.out)))


class ErrorsTest(JsonCase):
    def test_errors_go_to_stderr_with_the_text_forms_status(self):
        # Without a token the JSON forms do not start an interactive login:
        # stdout stays empty, the reason is on stderr.
        self.sb.vault_login(valid=False)
        for args in (("gh", "list"), ("git", "sync", "status", "work")):
            with self.subTest(args):
                r = self.sb.run(*args, "--json")
                self.assertRun(r, out="", err="Vault login required: run `tarn vault login` first\n", code=1)
                self.assertNotIn(["login", "-method=oidc", "role=default"], self.sb.vault_calls())
        # A refused name fails alike in both forms.
        text = self.sb.run("git", "sync", "status", "../x")
        r = self.sb.run("git", "sync", "status", "../x", "--json")
        self.assertRun(r, out="", err=text.err, code=text.code)
        self.assertEqual(text.code, 1)
        # A client failure: its message on stderr only, same status as text.
        self.sb.vault_login()
        self.sb.vault_fail([{"match": ["kv", "list"], "server": "sealed"}])
        text = self.sb.run("git", "profile", "list")
        r = self.sb.run("git", "profile", "list", "--json")
        self.assertRun(r, out="", err=text.err, code=text.code)
        self.assertEqual(text.code, 1)


if __name__ == "__main__":
    harness.main()
