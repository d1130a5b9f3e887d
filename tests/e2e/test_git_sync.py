"""tarn git sync pull / push / status with real git and the vault stand-in."""
import os

import harness

FOLDER = "secret/tarn-cli/git"
PRIV = "-----BEGIN OPENSSH PRIVATE KEY-----\nssh-ed25519 body\n-----END OPENSSH PRIVATE KEY-----\n"
PUB = "ssh-ed25519 AAAAlocal\n"


class SyncCase(harness.TarnTestCase):
    def setUp(self):
        super().setUp()
        self.sb.vault_login()
        self.sb.git("config", "--global", "user.name", "Ann Lee")
        self.sb.git("config", "--global", "user.email", "ann@example.com")

    def identity_of(self, profile, provider):
        """As `profile set <profile>` leaves it: the global identity is that provider's."""
        self.sb.write(".tarn/git-identity", f"{profile}\n{provider}\n", mode=0o600)

    def keys(self, provider, priv=PRIV, pub=PUB, profile="work"):
        self.sb.write(f".ssh/tarn_{profile}_{provider}", priv, mode=0o600)
        self.sb.write(f".ssh/tarn_{profile}_{provider}.pub", pub, mode=0o644)

    def stored(self, **changes):
        fields = {"user_name": "Ann Lee", "user_email": "ann@example.com", "ssh_host": "github.com",
                  "ssh_hostname": "github.com", "ssh_private_key": PRIV, "ssh_public_key": PUB}
        fields.update(changes)
        return {k: v for k, v in fields.items() if v is not None}


class Status(SyncCase):
    def test_reports(self):
        self.identity_of("work", "github")
        cases = [
            ("equal", self.stored(), True, "Local and Vault profiles match.\n"),
            ("missing key files", self.stored(), False,
             "Differences:\n- [github] missing_local: local= remote=present\n"),
            ("token and keys", self.stored(pat="secret-token", ssh_private_key="OTHER", ssh_public_key="OTHER"), True,
             "Differences:\n- [github] pat: local=(diff) remote=(diff)\n"
             "- [github] ssh_private_key: local=(diff) remote=(diff)\n"
             "- [github] ssh_public_key: local=(diff) remote=(diff)\n"),
            ("case and hostname", self.stored(user_name="ann lee", ssh_hostname=None, ssh_host="gh-alias"), True,
             "Differences:\n- [github] user_name: local=Ann Lee remote=ann lee\n"
             "- [github] ssh_host: local=github.com remote=gh-alias\n"
             "- [github] ssh_hostname: local=github.com remote=gh-alias\n"),
        ]
        for name, fields, with_keys, out in cases:
            with self.subTest(name):
                for f in ("tarn_work_github", "tarn_work_github.pub"):
                    if os.path.exists(self.sb.path(".ssh", f)):
                        os.remove(self.sb.path(".ssh", f))
                if with_keys:
                    self.keys("github")
                self.sb.vault_seed(f"{FOLDER}/work/github", fields)
                r = self.sb.run("git", "sync", "status", "work")
                self.assertRun(r, out=out, err="")
                self.assertNotIn("secret-token", r.out)

    def test_host_block_of_the_default_host_is_read(self):
        self.keys("github")
        self.sb.write(".ssh/config", "Host github.com\n  HostName ssh.github.com\n  Port 443\n")
        self.sb.vault_seed(f"{FOLDER}/work/github", self.stored(ssh_hostname="ssh.github.com"))
        self.assertRun(self.sb.run("git", "sync", "status", "work"), out="Local and Vault profiles match.\n")

    def test_missing_profile_fails(self):
        r = self.sb.run("git", "sync", "status", "nope")
        self.assertEqual(r.code, 1)
        self.assertTrue(r.err.endswith("Failed to compare profile: failed to load profile nope: "
                                       "vault kv get failed: exit status 2\n"), r.err)


class Push(SyncCase):
    def test_default_providers_write_github_then_fail_on_gitlab(self):
        self.identity_of("work", "github")
        self.keys("github")
        self.sb.vault_seed(f"{FOLDER}/work/github", {"pat": "tok", "gh_username": "ann-gh", "github_pat": "old",
                                                     "user_name": "Stale"})
        r = self.sb.run("git", "sync", "push", "work")
        key = self.sb.path(".ssh", "tarn_work_gitlab")
        self.assertEqual(r.code, 1)
        self.assertNotIn("Pushed profile", r.out)
        self.assertEqual(r.err, f"Failed to push profile: failed to read local config for provider gitlab: "
                                f"failed to read private key {key}: open {key}: no such file or directory\n")
        self.assertEqual(self.sb.vault_kv()[f"{FOLDER}/work/github"], {
            "pat": "tok", "gh_username": "ann-gh", "github_pat": "old",
            "user_name": "Ann Lee", "user_email": "ann@example.com", "ssh_host": "github.com",
            "ssh_hostname": "github.com", "ssh_key_type": "ed25519", "ssh_private_key": PRIV,
            "ssh_public_key": PUB})
        self.assertNotIn(f"{FOLDER}/work/gitlab", self.sb.vault_kv())

    def test_provider_flag_and_success_message(self):
        self.keys("github")
        self.keys("gitlab", priv="-----BEGIN RSA PRIVATE KEY-----\nx\n", pub="ssh-rsa AAAA\n")
        for args, shown in [(["-p", "gitlab"], "gitlab"), (["--provider", "github,gitlab"], "github,gitlab"),
                            (["-p", "gitlab", "-p", "github"], "gitlab,github"), ([], "github,gitlab")]:
            with self.subTest(args=args):
                r = self.sb.run("git", "sync", "push", "work", *args)
                # Only tarn's own line: the vault client's report of each write is not the user's.
                self.assertRun(r, out=f"Pushed profile 'work' for providers: {shown}\n", err="")
        gitlab = self.sb.vault_kv()[f"{FOLDER}/work/gitlab"]
        self.assertEqual((gitlab["ssh_key_type"], gitlab["ssh_host"]), ("rsa", "gitlab.com"))

    def test_an_unset_identity_never_blanks_the_stored_one(self):
        self.identity_of("work", "github")
        self.keys("github")
        for unset, kept in [(["user.name"], ["user.name"]), (["user.name", "user.email"], ["user.name", "user.email"])]:
            with self.subTest(unset=unset):
                self.sb.vault_seed(f"{FOLDER}/work/github", self.stored(user_name="Stored Name",
                                                                        user_email="stored@example.com"))
                for key in unset:
                    self.sb.git("config", "--global", "--unset", key)
                r = self.sb.run("git", "sync", "push", "work", "-p", "github")
                field = {"user.name": "user_name", "user.email": "user_email"}
                err = "".join(f"Warning: {k} is not set on this machine; {field[k]} of {FOLDER}/work/github "
                              "left as stored\n" for k in kept)
                self.assertRun(r, out="Pushed profile 'work' for providers: github\n", err=err)
                stored = self.sb.vault_kv()[f"{FOLDER}/work/github"]
                self.assertEqual(stored["user_name"], "Stored Name")
                self.assertEqual(stored["user_email"],
                                 "stored@example.com" if "user.email" in unset else "ann@example.com")
        r = self.sb.run("git", "sync", "push", "work", "-p", "github", lang="ko_KR.UTF-8")
        self.assertIn("user.name 설정이 없습니다", r.err)

    def test_single_secret_profile_keeps_its_token_and_account(self):
        self.keys("gitlab")
        self.sb.vault_seed(f"{FOLDER}/work", {"pat": "tok", "gh_username": "ann-gh", "user_name": "Solo"})
        self.assertRun(self.sb.run("git", "sync", "push", "work", "-p", "gitlab"))
        kv = self.sb.vault_kv()
        self.assertEqual(kv[f"{FOLDER}/work/github"], {"pat": "tok", "gh_username": "ann-gh", "user_name": "Solo"})
        self.assertNotIn("pat", kv[f"{FOLDER}/work/gitlab"])

    def test_unsafe_provider_name_is_refused_before_vault(self):
        r = self.sb.run("git", "sync", "push", "work", "-p", "../x")
        self.assertRun(r, out="", err='invalid provider name "../x"\n', code=1)
        self.assertEqual(self.sb.vault_log(), [])


class Pull(SyncCase):
    def test_pull_applies_the_stored_profile(self):
        self.sb.vault_seed(f"{FOLDER}/work/github", self.stored(ssh_host="gh-work", user_name="Puller"))
        r = self.sb.run("git", "sync", "pull", "work")
        self.assertSavedUndo(r, out="Pulled and applied profile 'work'.\n")
        self.assertEqual(self.sb.read(".ssh/tarn_work_github"), PRIV)
        self.assertTrue(self.sb.read(".ssh/config").startswith("Host gh-work\n  HostName github.com\n  User git\n"))
        self.assertEqual(self.sb.git("config", "--global", "--get", "user.name"), "Puller\n")

    def test_pull_failure(self):
        r = self.sb.run("git", "sync", "pull", "nope")
        self.assertEqual(r.code, 1)
        self.assertTrue(r.err.endswith("Failed to pull profile: failed to load profile nope: "
                                       "vault kv get failed: exit status 2\n"), r.err)


if __name__ == "__main__":
    harness.main()
