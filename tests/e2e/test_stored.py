"""What is stored, seen without changing anything: `tarn git profile show`
and `tarn git backups`, in text and JSON, never showing a key, token or PAT."""
import json
import os
import subprocess
import unittest

import harness

ROOT = "secret/tarn-cli/git"
PAT = "ghp_StoredViewSecretPat0123456789"
LEGACY_PAT = "glpat-StoredViewLegacyPat987"
TOKEN_ID = "hvs.StoredViewToken0123456789"


class StoredCase(harness.TarnTestCase):
    def setUp(self):
        super().setUp()
        with open(os.path.join(self.sb.vault_state, "token"), "w") as f:
            json.dump({"id": TOKEN_ID}, f)
        self.secrets = [PAT, LEGACY_PAT, TOKEN_ID, "PRIVATE KEY"]

    def keypair(self, name):
        path = os.path.join(self.sb.tmp, name)
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", name, "-f", path],
                       check=True, stdin=subprocess.DEVNULL)
        with open(path) as f, open(path + ".pub") as g:
            priv, pub = f.read(), g.read()
        fp = subprocess.run(["ssh-keygen", "-l", "-E", "sha256", "-f", path + ".pub"], check=True,
                            capture_output=True, text=True).stdout.split()[1]
        # Every line of the private key and the public key's body are secrets to the scan.
        self.secrets += [line for line in priv.splitlines() if len(line) > 20]
        self.secrets.append(pub.split()[1])
        return priv, pub, fp

    def assertNoSecret(self, *texts):
        for text in texts:
            for secret in self.secrets:
                self.assertNotIn(secret, text)

    def run_both(self, *args, code=0):
        """The text and the JSON forms (the JSON parsed), each scanned for secrets, also with TARN_DEBUG set."""
        text = self.sb.run(*args)
        as_json = self.sb.run(*args, "--json")
        traced = self.sb.run(*args, env={"TARN_DEBUG": "1"})
        for r in (text, as_json, traced):
            self.assertEqual(r.code, code, r)
            self.assertNoSecret(r.out, r.err)
        return text, json.loads(as_json.out)


class ProfileShow(StoredCase):
    def setUp(self):
        super().setUp()
        self.priv, self.pub, self.fp = self.keypair("work-github")
        self.sb.vault_seed(f"{ROOT}/work/github", {
            "user_name": "Ann Lee", "user_email": "ann@work.example", "ssh_host": "gh-work",
            "ssh_hostname": "github.com", "ssh_user": "org", "ssh_key_type": "ed25519",
            "ssh_private_key": self.priv, "ssh_public_key": self.pub, "pat": PAT, "gh_username": "ann-gh",
            "team": "infra", "note": "x"})
        # An older secret: the PAT under "<provider>_pat", a private key without its public key.
        self.sb.vault_seed(f"{ROOT}/work/gitlab", {
            "user_name": "Ann L.", "ssh_host": "gl-work", "ssh_private_key": self.priv, "gitlab_pat": LEGACY_PAT})

    def test_every_provider_in_text_and_json(self):
        text, doc = self.run_both("git", "profile", "show", "work")
        self.assertRun(text, err="", out=(
            f"Profile 'work' ({ROOT}/work)\n"
            "Provider github:\n"
            "  Name: Ann Lee\n  E-mail: ann@work.example\n  SSH alias: gh-work\n  SSH host: github.com\n"
            f"  SSH login: org\n  SSH key: ed25519 {self.fp}\n  gh user: ann-gh\n  PAT: set\n"
            "  Other fields: note, team\n"
            "Provider gitlab:\n"
            "  Name: Ann L.\n  E-mail: (none)\n  SSH alias: gl-work\n  SSH host: gl-work\n"
            "  SSH login: git\n  SSH key: (no public key stored)\n  gh user: (none)\n  PAT: set\n"
            "  Other fields: (none)\n"))
        self.assertEqual(doc, {"profile": "work", "path": f"{ROOT}/work", "providers": [
            {"provider": "github", "user_name": "Ann Lee", "user_email": "ann@work.example",
             "ssh_alias": "gh-work", "ssh_host": "github.com", "ssh_login": "org", "ssh_key_type": "ed25519",
             "ssh_key_fingerprint": self.fp, "ssh_private_key_set": True, "ssh_public_key_set": True,
             "gh_username": "ann-gh", "pat_set": True, "other_fields": ["note", "team"]},
            {"provider": "gitlab", "user_name": "Ann L.", "user_email": None, "ssh_alias": "gl-work",
             "ssh_host": "gl-work", "ssh_login": "git", "ssh_key_type": None, "ssh_key_fingerprint": None,
             "ssh_private_key_set": True, "ssh_public_key_set": False, "gh_username": None, "pat_set": True,
             "other_fields": []}]})

    def test_korean(self):
        r = self.sb.run("git", "profile", "show", "work", lang="ko_KR.UTF-8")
        self.assertEqual(r.code, 0, r)
        self.assertTrue(r.out.startswith(
            f"프로필 'work' ({ROOT}/work)\n제공자 github:\n  이름: Ann Lee\n  이메일: ann@work.example\n"
            f"  SSH 별칭: gh-work\n  SSH 호스트: github.com\n  SSH 로그인: org\n  SSH 키: ed25519 {self.fp}\n"
            "  gh 사용자: ann-gh\n  PAT: 설정됨\n"), r.out)
        self.assertIn("  이메일: (없음)\n", r.out)

    def test_changes_nothing_and_writes_nothing_under_home(self):
        before = self.sb.vault_kv()
        self.sb.run("git", "profile", "show", "work")
        self.assertEqual(self.sb.vault_kv(), before)
        self.assertEqual(os.listdir(self.sb.home), [])
        self.assertTrue(all(c[:2] in (["kv", "list"], ["kv", "get"], ["token", "lookup"])
                            for c in self.sb.vault_calls()), self.sb.vault_calls())

    def test_odd_values(self):
        cases = [
            # what is stored, the key line shown, the type in JSON
            ({"ssh_public_key": "ssh-ed25519 AAAAnotakey\n", "ssh_private_key": "k"},
             "(no fingerprint: ssh-keygen cannot read it)", None),
            ({"ssh_public_key": self.pub}, f"ed25519 {self.fp} (no private key stored)", "ed25519"),
            ({"ssh_key_type": "rsa"}, "(none)", "rsa"),
        ]
        for fields, key_line, key_type in cases:
            with self.subTest(fields=sorted(fields)):
                self.sb.vault_seed(f"{ROOT}/odd", {"user_name": "Bo", **fields})
                text, doc = self.run_both("git", "profile", "show", "odd")
                self.assertIn(f"  SSH key: {key_line}\n", text.out)
                self.assertEqual(doc["providers"][0]["ssh_key_type"], key_type)
                # A single secret at the profile's path reads as "github".
                self.assertEqual(doc["providers"][0]["provider"], "github")

    def test_control_characters_are_inert(self):
        self.sb.vault_seed(f"{ROOT}/odd", {"user_name": "Bo\x1b[2J", "x\x07y": "1"})
        r = self.sb.run("git", "profile", "show", "odd")
        self.assertIn("  Name: Bo?[2J\n", r.out)
        self.assertIn("  Other fields: x?y\n", r.out)
        self.assertEqual(json.loads(self.sb.run("git", "profile", "show", "odd", "--json").out)
                         ["providers"][0]["user_name"], "Bo\x1b[2J")

    def test_failures(self):
        r = self.sb.run("git", "profile", "show", "nobody")
        self.assertEqual((r.code, r.out), (1, ""), r)
        self.assertTrue(r.err.endswith(
            "Failed to load profile: failed to load profile nobody: vault kv get failed: exit status 2\n"), r.err)
        self.sb.clear_standin_log("vault")
        r = self.sb.run("git", "profile", "show", "../x")
        self.assertEqual((r.code, r.out), (1, ""), r)
        self.assertEqual(self.sb.vault_calls(), [], "a bad name is refused before any Vault call")


class BackupList(StoredCase):
    def setUp(self):
        super().setUp()
        priv, pub, _ = self.keypair("id_box")
        self.sb.write(".ssh/config", "Host box\n  HostName box.example\n  IdentityFile ~/.ssh/id_box\n"
                                     "Host other\n  HostName other.example\n")
        self.sb.write(".ssh/id_box", priv, 0o600)
        self.sb.write(".ssh/id_box.pub", pub)
        self.sb.git("config", "--global", "user.name", "Ann Lee")
        self.sb.git("config", "--global", "user.email", "ann@work.example")

    def backup(self, name):
        r = self.sb.run("git", "backup", name)
        self.assertEqual(r.code, 0, r)
        return json.loads(self.sb.run("git", "backups", "--json").out)

    def made(self, name):
        generation = self.sb.vault_kv()[f"{ROOT}/profiles/{name}/current"]["generation"]
        stamp = generation.split("-")[0]
        return f"{stamp[0:4]}-{stamp[4:6]}-{stamp[6:8]}T{stamp[9:11]}:{stamp[11:13]}:{stamp[13:15]}Z"

    def test_none_yet(self):
        text, doc = self.run_both("git", "backups")
        self.assertRun(text, out="No backups in Vault.\n", err="")
        self.assertEqual(doc, {"backups": []})

    def test_each_backup_with_its_time_hosts_keys_and_identity(self):
        self.backup("default")
        # "list" is a name like any other for `tarn git backup`.
        self.backup("list")
        self.assertIn(f"{ROOT}/profiles/list/current", self.sb.vault_kv())
        text, doc = self.run_both("git", "backups")
        d, l = self.made("default"), self.made("list")
        shown = lambda t: t.replace("T", " ").replace("Z", " UTC")
        self.assertRun(text, err="", out=(
            f"Backups in {ROOT}/profiles:\n"
            f"- default: made {shown(d)}, SSH hosts: 2, SSH keys: 1, identity: Ann Lee <ann@work.example>\n"
            f"- list: made {shown(l)}, SSH hosts: 2, SSH keys: 1, identity: Ann Lee <ann@work.example>\n"))
        entry = {"hosts": 2, "keys": 1, "user_name": "Ann Lee", "user_email": "ann@work.example"}
        self.assertEqual(doc, {"backups": [{"name": "default", "made": d, **entry},
                                           {"name": "list", "made": l, **entry}]})
        ko = self.sb.run("git", "backups", lang="ko_KR.UTF-8")
        self.assertIn(f"- list: {shown(l)}에 만듦, SSH 호스트: 2개, SSH 키: 1개, 신원: Ann Lee <ann@work.example>\n",
                      ko.out)

    def test_earlier_layout_and_unreadable_backups(self):
        self.backup("good")
        self.sb.vault_seed(f"{ROOT}/profiles/old/git", {"user.name": "Old", "ssh_hosts": "1"})
        self.sb.vault_seed(f"{ROOT}/profiles/old/ssh/host-0", {"host": "legacy", "hostname": "l.example"})
        # A pointer whose counted entry is gone: a restore would refuse it.
        pointer = dict(self.sb.vault_kv()[f"{ROOT}/profiles/good/current"])
        pointer["files"] = "5"
        self.sb.vault_seed(f"{ROOT}/profiles/broken/current", pointer)
        text, doc = self.run_both("git", "backups", code=1)
        self.assertEqual(text.out, (
            f"Backups in {ROOT}/profiles:\n"
            f"- good: made {self.made('good').replace('T', ' ').replace('Z', ' UTC')}, SSH hosts: 2, SSH keys: 1, "
            "identity: Ann Lee <ann@work.example>\n"
            "- old: made at an unknown time (earlier layout), SSH hosts: 1, SSH keys: 0, identity: Old\n"))
        self.assertIn("\nBackup 'broken' cannot be read: failed to load backup: the backup is incomplete: ", text.err)
        self.assertIn("is missing", text.err)
        names = {b["name"]: b for b in doc["backups"]}
        self.assertEqual(sorted(names), ["broken", "good", "old"])
        self.assertIsNone(names["old"]["made"])
        self.assertIn("is missing", names["broken"]["error"])

    def test_a_failed_listing_fails(self):
        self.sb.vault_fail([{"match": ["kv", "list"], "server": "sealed"}])
        r = self.sb.run("git", "backups")
        self.assertEqual((r.code, r.out), (1, ""), r)
        self.assertTrue(r.err.endswith("* Vault is sealed\nFailed to list backups: vault kv list failed: exit status 2\n"),
                        r.err)


if __name__ == "__main__":
    unittest.main()
