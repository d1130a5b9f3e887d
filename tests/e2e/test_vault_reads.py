"""Writers of one provider secret against a Vault read that fails: the secret and the machine stay as they were.
Deleted profiles (name still listed, read without data) count as absent."""
import os
import shutil

import harness
import test_git_keys

FOLDER = "secret/tarn-cli/git"
PRIV = "-----BEGIN OPENSSH PRIVATE KEY-----\nssh-ed25519 body\n-----END OPENSSH PRIVATE KEY-----\n"
PUB = "ssh-ed25519 AAAAlocal\n"
STORED = {"user_name": "Ann Lee", "user_email": "ann@work.example", "ssh_host": "gh-work",
          "ssh_hostname": "github.com", "ssh_key_type": "ed25519", "ssh_private_key": "STORED-PRIVATE",
          "ssh_public_key": "ssh-ed25519 AAAAstored\n", "pat": "ghp_stored", "gh_username": "ann-gh"}
SOLO = {"user_name": "Solo", "pat": "ghp_solo", "gh_username": "solo-gh", "ssh_private_key": "SOLO-PRIVATE"}


def sealed_text(path):
    return (f"Error making API request.\n\nURL: GET https://vault.test/v1/sys/internal/ui/mounts/{path}\n"
            "Code: 503. Errors:\n\n* Vault is sealed\n")


class FailedReadStopsTheWriter(harness.TarnTestCase):
    # Hidden input through a pseudo-terminal, as for `tarn git pat set`.
    PROMPT = test_git_keys.PatSet.PROMPT
    _controlling_tty = staticmethod(test_git_keys.PatSet._controlling_tty)
    echo_on = staticmethod(test_git_keys.PatSet.echo_on)
    run_in_pty = test_git_keys.PatSet.run_in_pty

    def setUp(self):
        super().setUp()
        self.sb.vault_login()
        self.sb.git("config", "--global", "user.name", "Local Name")
        self.sb.git("config", "--global", "user.email", "local@example.com")
        self.sb.write(".ssh/tarn_work_github", PRIV, mode=0o600)
        self.sb.write(".ssh/tarn_work_github.pub", PUB, mode=0o644)
        self.sb.write(".ssh/tarn_solo_gitlab", PRIV, mode=0o600)
        self.sb.write(".ssh/tarn_solo_gitlab.pub", PUB, mode=0o644)
        self.sb.vault_seed(f"{FOLDER}/work/github", STORED)
        self.sb.vault_seed(f"{FOLDER}/solo", SOLO)

    def home_files(self):
        found = {}
        for top, _, files in os.walk(self.sb.home):
            for name in files:
                p = os.path.join(top, name)
                with open(p, "rb") as f:
                    found[os.path.relpath(p, self.sb.home)] = (f.read(), os.stat(p).st_mode)
        return found

    def run_command(self, args):
        env = {"VAULT_ADDR": "https://vault.test"}
        if args[:3] == ["git", "pat", "set"]:
            saved = self.sb.env
            self.sb.env = lambda **kw: saved(extra=env)
            try:
                code, _, err, _ = self.run_in_pty("ghp_new\n", args=tuple(args))
            finally:
                self.sb.env = saved
            return code, err
        r = self.sb.run(*args, env=env)
        return r.code, r.err

    def test_table(self):
        if not shutil.which("ssh-keygen"):
            self.skipTest("ssh-keygen not installed")
        cases = [
            # name, command, secret whose read fails, message before the read's error
            ("gh set", ["gh", "set", "work", "newacct"], f"{FOLDER}/work/github", ""),
            ("pat set", ["git", "pat", "set", "work", "github"], f"{FOLDER}/work/github", "Failed to save to Vault: "),
            ("ssh generate", ["git", "ssh", "generate", "work", "github"], f"{FOLDER}/work/github",
             "Failed to save to Vault: "),
            ("sync push", ["git", "sync", "push", "work", "-p", "github"], f"{FOLDER}/work/github",
             "Failed to push profile: failed to push github: "),
            ("single secret read", ["gh", "set", "solo", "newacct"], f"{FOLDER}/solo", ""),
            ("carry-over: github read", ["git", "ssh", "generate", "solo", "gitlab"], f"{FOLDER}/solo/github",
             "Failed to save to Vault: "),
            ("carry-over: push", ["git", "sync", "push", "solo", "-p", "gitlab"], f"{FOLDER}/solo/github",
             "Failed to push profile: failed to push gitlab: "),
        ]
        for name, args, failing, prefix in cases:
            with self.subTest(name):
                self.sb.vault_fail([{"match": ["kv", "get"], "path": failing, "server": "sealed", "times": 1}])
                for f in os.listdir(self.sb.vault_state):
                    if f.startswith("count."):
                        os.remove(os.path.join(self.sb.vault_state, f))
                kv_before, home_before = self.sb.vault_kv(), self.home_files()
                self.sb.clear_standin_log("vault")
                code, err = self.run_command(args)
                self.assertEqual(code, 1, err)
                # The client's own report reaches the user unchanged, then tarn's message.
                self.assertIn(sealed_text(failing), err)
                self.assertTrue(err.endswith(f"{prefix}vault kv get failed: exit status 2\n"), err)
                self.assertEqual(self.sb.vault_kv(), kv_before)
                self.assertNotIn("put", [c[1] for c in self.sb.vault_calls() if c[:1] == ["kv"]])
                self.assertEqual(self.home_files(), home_before)
                self.assertEqual(os.listdir(self.sb.tmp), [])

    def test_the_same_command_succeeds_once_the_read_does(self):
        self.sb.vault_fail([{"match": ["kv", "get"], "path": f"{FOLDER}/work/github", "server": "sealed",
                             "times": 1}])
        self.assertEqual(self.sb.run("gh", "set", "work", "newacct").code, 1)
        self.assertRun(self.sb.run("gh", "set", "work", "newacct"))
        self.assertEqual(self.sb.vault_kv()[f"{FOLDER}/work/github"], {**STORED, "gh_username": "newacct"})

    def test_absent_secret_still_starts_empty(self):
        r = self.sb.run("gh", "set", "fresh", "acct")
        self.assertRun(r)
        self.assertEqual(self.sb.vault_kv()[f"{FOLDER}/fresh/github"], {"gh_username": "acct"})

    def test_deleted_provider_secret_starts_empty(self):
        self.sb.vault_seed(f"{FOLDER}/work/github", None)
        self.assertRun(self.sb.run("gh", "set", "work", "acct"))
        self.assertEqual(self.sb.vault_kv()[f"{FOLDER}/work/github"], {"gh_username": "acct"})


class DeletedProfile(harness.TarnTestCase):
    def setUp(self):
        super().setUp()
        self.sb.vault_login()
        self.sb.vault_seed(f"{FOLDER}/gone/github", None)
        self.sb.vault_seed(f"{FOLDER}/work/github", STORED)

    def test_sync_status_and_pull_fail_like_a_missing_profile(self):
        for cmd, prefix in [("status", "Failed to compare profile"), ("pull", "Failed to pull profile")]:
            with self.subTest(cmd):
                r = self.sb.run("git", "sync", cmd, "gone")
                self.assertEqual(r.code, 1, r)
                self.assertTrue(r.err.endswith(f"{prefix}: failed to load profile gone: vault kv get failed: "
                                               f"{FOLDER}/gone/github is deleted\n"), r.err)
                self.assertEqual(r.out, "")
        self.assertFalse(os.path.exists(self.sb.path(".ssh")))

    def test_gh_list_leaves_it_out(self):
        r = self.sb.run("gh", "list")
        self.assertEqual(r.code, 0, r)
        self.assertIn("work", r.out)
        self.assertNotIn("gone", r.out)


if __name__ == "__main__":
    harness.main()
