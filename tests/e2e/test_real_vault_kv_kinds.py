"""tarn against a real server whose KV store is not the plain case: a KV
version 1 mount at "secret" (as older servers have it), and provider
secrets holding fields of other JSON types that another tool wrote. Nothing
tarn writes empties a secret or changes a field it does not use."""
import os
import subprocess

import harness
import real_vault
from test_real_vault import FOLDER, GITHUB, GITLAB, RealVaultCase

# Another tool's fields beside tarn's: every JSON type but string.
EXTRA = {"rotated": 3, "big": 12345678901234567890, "ratio": 0.25, "managed": True, "tags": ["a", 1, None],
         "owner": {"team": "infra", "ids": [7]}, "note": None}


class KvVersion1(RealVaultCase):
    def setUp(self):
        super().setUp()
        self.vault.mount_secret(1)
        self.addCleanup(self.vault.mount_secret, 2)

    def store(self):
        self.vault.put(f"{FOLDER}/work/github", GITHUB)
        self.vault.put(f"{FOLDER}/work/gitlab", GITLAB)

    def test_profile_set_and_gh_set_keep_every_field(self):
        self.store()
        r = self.tarn("git", "profile", "set", "work")
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.assertEqual(self.sb.read(".ssh/tarn_work_github"), GITHUB["ssh_private_key"])
        self.assertEqual(self.sb.git("config", "--global", "user.name"), "Ann Lee\n")
        self.assertIn("Host gh-work\n  HostName github.com\n", self.sb.read(".ssh/config"))

        self.assertRun(self.tarn("gh", "set", "work", "alice"), out="Set gh_username for profile 'work' -> alice\n",
                       err="")
        self.assertEqual(self.vault.get(f"{FOLDER}/work/github"), dict(GITHUB, gh_username="alice"))
        self.assertEqual(self.vault.get(f"{FOLDER}/work/gitlab"), GITLAB)
        self.assertRun(self.tarn("gh", "list"), out="Profile -> gh username:\n  work                 -> alice\n",
                       err="")

    def test_sync_push_keeps_every_field(self):
        self.store()
        self.assertEqual(self.tarn("git", "profile", "set", "work").code, 0)
        self.sb.git("config", "--global", "user.name", "Ann Pushed")
        self.sb.git("config", "--global", "user.email", "ann@pushed.example")
        r = self.tarn("git", "sync", "push", "work", "-p", "github")
        self.assertEqual(r.code, 0, r)
        stored = self.vault.get(f"{FOLDER}/work/github")
        self.assertEqual((stored["user_name"], stored["user_email"]), ("Ann Pushed", "ann@pushed.example"))
        self.assertEqual(stored["pat"], GITHUB["pat"])
        self.assertEqual(stored["gh_username"], GITHUB["gh_username"])

    def test_secrets_where_version_2_keeps_its_data_are_not_mistaken_for_the_profile(self):
        # On version 1 "secret/data/..." and "secret/metadata/..." are plain
        # paths: what sits there is some other secret, never the profile.
        self.store()
        self.vault.put(f"secret/data/tarn-cli/git/work/github", dict(GITHUB, user_name="Decoy", ssh_host="decoy"))
        self.vault.put(f"secret/metadata/tarn-cli/git/work/zz", {"user_name": "Decoy"})
        r = self.tarn("git", "profile", "set", "work")
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.assertEqual(self.sb.git("config", "--global", "user.name"), "Ann Lee\n")
        self.assertIn("Host gh-work\n", self.sb.read(".ssh/config"))
        self.assertNotIn("decoy", self.sb.read(".ssh/config"))
        self.assertFalse(os.path.exists(self.sb.path(".ssh/tarn_work_zz")))
        prompt = "Are you sure you want to delete profile 'work'? (yes/no): "
        r = self.tarn("git", "profile", "delete", "work", stdin="yes\n")
        self.assertEqual((r.code, r.out), (0, prompt + "Deleted profile 'work' from Vault\n"), r)
        self.assertEqual(self.vault.list(FOLDER), [])
        self.assertEqual(self.vault.get("secret/data/tarn-cli/git/work/github")["user_name"], "Decoy")
        self.assertEqual(self.vault.list("secret/metadata/tarn-cli/git/work"), ["zz"])

    def test_profile_delete_is_for_good(self):
        self.store()
        prompt = "Are you sure you want to delete profile 'work'? (yes/no): "
        r = self.tarn("git", "profile", "delete", "work", stdin="yes\n")
        self.assertEqual((r.code, r.out), (0, prompt + "Deleted profile 'work' from Vault\n"), r)
        self.assertEqual(self.vault.list(FOLDER), [])
        self.assertEqual(self.tarn("git", "profile", "set", "work").code, 1)

    def test_backup_then_restore(self):
        os.makedirs(self.sb.path(".ssh"), mode=0o700)
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", self.sb.path(".ssh/id_gh")],
                       check=True, stdin=subprocess.DEVNULL)
        self.sb.git("config", "--global", "user.email", "ada@example.com")
        config = "Host gh\n  HostName github.com\n  IdentityFile ~/.ssh/id_gh\n"
        self.sb.write(".ssh/config", config)
        for _ in (1, 2):
            r = self.tarn("git", "backup")
            self.assertEqual(r.code, 0, r)
        other = self.other_machine()
        r = self.tarn("git", "restore", sb=other, stdin="yes\n")
        self.assertEqual(r.code, 0, r)
        self.assertEqual(other.read(".ssh/config"), config)
        self.assertEqual(other.read(".ssh/id_gh"), self.sb.read(".ssh/id_gh"))
        self.assertEqual(other.mode(".ssh/id_gh"), 0o600)
        self.assertEqual(other.git("config", "--global", "user.email"), "ada@example.com\n")


class FieldsOfOtherTypes(RealVaultCase):
    def store(self):
        self.vault.put(f"{FOLDER}/work/github", dict(GITHUB, **EXTRA))

    def test_read_used_and_written_back_unchanged(self):
        for version in (2, 1):
            with self.subTest(kv_version=version):
                if version == 1:
                    self.vault.mount_secret(1)
                    self.addCleanup(self.vault.mount_secret, 2)
                self.vault.wipe("secret/tarn-cli")
                self.store()
                self.assertRun(self.tarn("gh", "list"),
                               out="Profile -> gh username:\n  work                 -> ann-gh\n", err="")
                r = self.tarn("git", "profile", "set", "work")
                self.assertEqual((r.code, r.err), (0, ""), r)
                self.assertEqual(self.sb.read(".ssh/tarn_work_github"), GITHUB["ssh_private_key"])
                # As the server holds it (the client itself reads a whole
                # number past 2^53 of a version 2 secret as the nearest double).
                before = self.vault.get(f"{FOLDER}/work/github")
                self.assertEqual({k: before[k] for k in EXTRA if k != "big"}, {k: v for k, v in EXTRA.items()
                                                                               if k != "big"})
                r = self.tarn("gh", "set", "work", "bob")
                self.assertEqual((r.code, r.err), (0, ""), r)
                self.assertEqual(self.vault.get(f"{FOLDER}/work/github"), dict(before, gh_username="bob"))

    def test_used_field_of_another_type_is_refused(self):
        self.vault.put(f"{FOLDER}/work/github", dict(GITHUB, ssh_private_key=42))
        r = self.tarn("git", "profile", "set", "work")
        self.assertEqual(r.code, 1, r)
        self.assertIn('field "ssh_private_key" of secret/tarn-cli/git/work/github is a number, not a string', r.err)
        self.assertFalse(os.path.exists(self.sb.path(".ssh/tarn_work_github")))


real_vault.on_both_transports(globals())

if __name__ == "__main__":
    harness.main()
