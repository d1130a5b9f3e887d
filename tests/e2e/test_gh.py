"""tarn gh: tying profiles to GitHub CLI accounts, switching, listing, status."""
import json
import os
import shutil
import subprocess
import unittest

import harness

ROOT = "secret/tarn-cli/git"


class GhTestCase(harness.TarnTestCase):
    def setUp(self):
        super().setUp()
        self.sb.vault_login()

    # gh stand-in state ------------------------------------------------------
    def gh_accounts(self, names, active=None):
        with open(os.path.join(self.sb.gh_state, "accounts.json"), "w") as f:
            json.dump({"accounts": list(names), "active": active}, f)

    def gh_active(self):
        with open(os.path.join(self.sb.gh_state, "accounts.json")) as f:
            return json.load(f)["active"]

    def gh_status_report(self, lines, exit_code=0):
        with open(os.path.join(self.sb.gh_state, "status.json"), "w") as f:
            json.dump({"lines": lines, "exit": exit_code}, f)

    def gh_log(self):
        return self.sb.standin_log("gh")

    # Helpers ------------------------------------------------------------------
    def fresh_sandbox(self):
        """A new, empty sandbox for the next case of a table."""
        GhTestCase.setUp(self)

    def keypair(self, name):
        """A real ed25519 key pair made with ssh-keygen: (private, public)."""
        path = os.path.join(self.sb.tmp, name)
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", name, "-f", path],
                       check=True, stdin=subprocess.DEVNULL)
        with open(path) as f, open(path + ".pub") as g:
            return f.read(), g.read()

    def git_global(self, key):
        return self.sb.git("config", "--global", "--get", key).strip()


class SwitchTest(GhTestCase):
    def test_switch_tied_profile_switches_gh_then_applies(self):
        priv, pub = self.keypair("work-github")
        lab_priv, lab_pub = self.keypair("work-gitlab")
        self.sb.vault_seed(f"{ROOT}/work/github", {
            "gh_username": "alice", "user_name": "ann-example", "user_email": "ann@example.com",
            "ssh_host": "github-work", "ssh_hostname": "github.com",
            "ssh_private_key": priv, "ssh_public_key": pub})
        self.sb.vault_seed(f"{ROOT}/work/gitlab", {
            "user_name": "lab-name", "user_email": "lab@example.com", "ssh_host": "gitlab-work",
            "ssh_private_key": lab_priv, "ssh_public_key": lab_pub})
        self.gh_accounts(["alice", "bob"], active="bob")

        r = self.sb.run("gh", "switch", "work")

        # gh's own output reaches our stdout directly, before our success line.
        self.assertSavedUndo(r, out="Switched active account for github.com to alice\n"
                                    "Switched to profile 'work' (gh account + SSH + git config applied)\n",
                             err="")
        self.assertEqual(self.gh_log(), [{"args": ["auth", "switch", "--user", "alice"], "stdin": "null"}])
        self.assertEqual(self.gh_active(), "alice")
        # Keys, host blocks (github first) and the identity of the first provider.
        self.assertEqual(self.sb.read(".ssh/tarn_work_github"), priv)
        self.assertEqual(self.sb.read(".ssh/tarn_work_github.pub"), pub)
        self.assertEqual(self.sb.read(".ssh/tarn_work_gitlab"), lab_priv)
        self.assertEqual(self.sb.mode(".ssh/tarn_work_github"), 0o600)
        derived = subprocess.run(["ssh-keygen", "-y", "-f", self.sb.path(".ssh/tarn_work_github")],
                                 capture_output=True, text=True, stdin=subprocess.DEVNULL)
        self.assertEqual(derived.stdout.split()[:2], pub.split()[:2])
        self.assertEqual(self.sb.read(".ssh/config"),
                         "Host github-work\n  HostName github.com\n  User git\n"
                         "  IdentityFile ~/.ssh/tarn_work_github\n  IdentitiesOnly yes\n"
                         "  ServerAliveInterval 60\n  ServerAliveCountMax 30\n"
                         "Host gitlab-work\n  HostName gitlab-work\n  User git\n"
                         "  IdentityFile ~/.ssh/tarn_work_gitlab\n  IdentitiesOnly yes\n"
                         "  ServerAliveInterval 60\n  ServerAliveCountMax 30\n")
        # The real ssh client reads the written configuration as intended.
        g = subprocess.run([shutil.which("ssh"), "-G", "-F", self.sb.path(".ssh/config"), "github-work"],
                           capture_output=True, text=True, env=self.sb.env(extra={"PATH": os.environ["PATH"]}))
        self.assertEqual(g.returncode, 0, g.stderr)
        options = g.stdout.splitlines()
        for option in ("hostname github.com", "user git", "identityfile ~/.ssh/tarn_work_github"):
            self.assertIn(option, options)
        self.assertEqual(self.git_global("user.name"), "ann-example")
        self.assertEqual(self.git_global("user.email"), "ann@example.com")

    def test_switch_saves_what_it_replaces_and_undo_puts_it_back(self):
        priv, pub = self.keypair("work-github")
        self.sb.vault_seed(f"{ROOT}/work/github", {
            "gh_username": "alice", "user_name": "ann-example", "user_email": "ann@example.com",
            "ssh_host": "github-work", "ssh_private_key": priv, "ssh_public_key": pub})
        self.gh_accounts(["alice", "bob"], active="bob")
        self.sb.write(".ssh/config", "Host mine\n  User me\n", mode=0o600)
        self.sb.git("config", "--global", "user.name", "Before")
        r = self.sb.run("gh", "switch", "work")
        folder = self.assertSavedUndo(r, out="Switched active account for github.com to alice\n"
                                             "Switched to profile 'work' (gh account + SSH + git config applied)\n")
        self.assertTrue(os.path.isdir(folder))
        r = self.sb.run("git", "undo", stdin="yes\n")
        self.assertEqual(r.code, 0, r)
        self.assertEqual(self.sb.read(".ssh/config"), "Host mine\n  User me\n")
        self.assertFalse(os.path.exists(self.sb.path(".ssh/tarn_work_github")))
        self.assertEqual(self.git_global("user.name"), "Before")
        self.assertEqual(self.git_global("user.email"), "")

    def test_profile_without_account_is_refused_before_gh(self):
        cases = [
            ("empty gh_username", {f"{ROOT}/work/github": {"gh_username": "", "ssh_host": "gh-work"}}),
            ("no github provider", {f"{ROOT}/work/gitlab": {"gh_username": "alice", "ssh_host": "gl-work"}}),
        ]
        for name, secrets in cases:
            with self.subTest(name):
                self.fresh_sandbox()
                for path, fields in secrets.items():
                    self.sb.vault_seed(path, fields)
                self.gh_accounts(["alice"], active=None)
                r = self.sb.run("gh", "switch", "work")
                self.assertRun(r, out="", err="profile 'work' has no gh_username set for github provider\n", code=1)
                self.assertEqual(self.gh_log(), [])
                self.assertFalse(os.path.exists(self.sb.path(".ssh")))

    def test_switch_names_a_setting_ssh_takes_from_another_line(self):
        priv, pub = self.keypair("work-github")
        self.sb.vault_seed(f"{ROOT}/work/github", {
            "gh_username": "alice", "user_name": "ann-example", "user_email": "ann@example.com",
            "ssh_host": "github-work", "ssh_hostname": "github.com",
            "ssh_private_key": priv, "ssh_public_key": pub})
        self.gh_accounts(["alice", "bob"], active="bob")
        self.sb.write(".ssh/config", "# defaults\nUser jdoe\nHost *\n  ForwardAgent no\n", mode=0o600)
        r = self.sb.run("gh", "switch", "work")
        self.assertSavedUndo(r, out="Switched active account for github.com to alice\n"
                                    "Switched to profile 'work' (gh account + SSH + git config applied)\n",
                             err="Warning: ssh takes User for github-work from ~/.ssh/config line 2, "
                                 "not from the block tarn wrote: User jdoe\n")
        # The second switch changes nothing: no undo set, no line about one.
        r = self.sb.run("gh", "switch", "work", lang="ko_KR.UTF-8")
        self.assertRun(r, code=0,
                       out="Switched active account for github.com to alice\n"
                           "'work' 프로필로 전환 완료 (gh 계정 + SSH + git 설정 적용)\n",
                       err="경고: ssh는 User 설정(github-work 호스트)을 tarn이 쓴 블록이 아니라 ~/.ssh/config의 "
                           "2번째 줄에서 가져옵니다: User jdoe\n")

    def test_gh_refusing_the_switch_applies_nothing(self):
        self.sb.vault_seed(f"{ROOT}/work/github", {
            "gh_username": "alice", "user_name": "Ann", "ssh_host": "github-work",
            "ssh_private_key": "PRIV", "ssh_public_key": "PUB"})
        cases = [
            ("unknown account", lambda: self.gh_accounts(["bob"], active="bob"),
             "no account named 'alice' is signed in on github.com\ngh auth switch failed: exit status 1\n"),
            ("gh missing", lambda: self.sb.hide("gh"),
             'gh auth switch failed: exec: "gh": executable file not found in $PATH\n'),
        ]
        for name, arrange, err in cases:
            with self.subTest(name):
                arrange()
                r = self.sb.run("gh", "switch", "work")
                self.assertRun(r, out="", err=err, code=1)
                self.assertFalse(os.path.exists(self.sb.path(".ssh")))
                self.assertEqual(self.git_global("user.name"), "")

    def test_apply_failure_leaves_gh_switched(self):
        cases = [
            ("HOME unset", {"unset": ("HOME",)}, "failed to resolve paths: $HOME is not defined\n"),
            ("ssh dir is a file", {}, None),
        ]
        for name, run_opts, err in cases:
            with self.subTest(name):
                self.fresh_sandbox()
                self.sb.vault_seed(f"{ROOT}/work/github", {"gh_username": "alice", "ssh_host": "github-work"})
                self.gh_accounts(["alice", "bob"], active="bob")
                if err is None:
                    self.sb.write(".ssh", "not a directory")
                r = self.sb.run("gh", "switch", "work", **run_opts)
                self.assertRun(r, out="Switched active account for github.com to alice\n", code=1)
                if err is None:
                    self.assertTrue(r.err.startswith("failed to apply profile: failed to ensure ssh dir: "), r.err)
                else:
                    self.assertEqual(r.err, err)
                self.assertEqual(self.gh_active(), "alice")

    def test_missing_profile(self):
        r = self.sb.run("gh", "switch", "nope")
        self.assertRun(r, out="", code=1)
        self.assertTrue(r.err.endswith(
            "failed to load profile: failed to load profile nope: vault kv get failed: exit status 2\n"), r.err)
        self.assertEqual(self.gh_log(), [])


class NameCheckTest(GhTestCase):
    def test_bad_profile_names_refused_before_vault(self):
        for args in (["switch", "../x"], ["set", "a/b", "alice"], ["remove", ".."], ["switch", ""]):
            with self.subTest(args):
                r = self.sb.run("gh", *args)
                self.assertRun(r, out="", err=f"invalid profile name \"{args[1]}\"\n", code=1)
                self.assertEqual(self.sb.vault_log(), [])
                self.assertEqual(self.gh_log(), [])


class LoginGateTest(GhTestCase):
    def test_vault_commands_stop_when_login_fails(self):
        self.sb.vault_login(valid=False)
        open(os.path.join(self.sb.vault_state, "login_fails"), "w").close()
        for args in (["switch", "work"], ["list"], ["set", "work", "alice"], ["remove", "work"]):
            with self.subTest(args):
                r = self.sb.run("gh", *args)
                self.assertRun(r, out="Vault authentication required. Starting OIDC login...\n",
                               err="Error authenticating: stand-in login refused\nVault login failed: exit status 2\n",
                               code=1)
                self.assertFalse(any(c[:1] == ["kv"] for c in self.sb.vault_calls()))
        self.assertEqual(self.gh_log(), [])


class ListTest(GhTestCase):
    def arrange(self):
        self.sb.vault_seed(f"{ROOT}/a-profile-name-of-twenty-six/github", {"gh_username": "carol"})
        self.sb.vault_seed(f"{ROOT}/broken/github", {"gh_username": "dave"})
        self.sb.vault_seed(f"{ROOT}/home/github", {"gh_username": "", "user_name": "Home"})
        self.sb.vault_seed(f"{ROOT}/home/gitlab", {"gh_username": "not-github"})
        self.sb.vault_seed(f"{ROOT}/profiles/default/ssh", {"config": "Host x\n"})
        self.sb.vault_seed(f"{ROOT}/twenty-chars-exactly/github", {"gh_username": "erin"})
        self.sb.vault_seed(f"{ROOT}/work/github", {"gh_username": "alice"})
        self.sb.vault_fail([{"match": ["kv", "get"], "path": f"{ROOT}/broken/github", "exit": 2,
                             "stderr": "Error reading secret/data/tarn-cli/git/broken/github: permission denied\n"}])

    def test_list_in_vault_order_leaving_out_unloadable(self):
        self.arrange()
        self.assertEqual(len("twenty-chars-exactly"), 20)
        r = self.sb.run("gh", "list", "ignored", "args")
        self.assertRun(r, out="Profile -> gh username:\n"
                              "  a-profile-name-of-twenty-six -> carol\n"
                              "  home                 -> (not set)\n"
                              "  twenty-chars-exactly -> erin\n"
                              "  work                 -> alice\n",
                       # Only vault's own report of the failed read; nothing from tarn, and
                       # nothing of the backups kept beside the profiles.
                       err="Error reading secret/data/tarn-cli/git/broken/github: permission denied\n")
        self.assertEqual(self.gh_log(), [])

    def test_list_korean(self):
        self.sb.vault_seed(f"{ROOT}/home/github", {"user_name": "Home"})
        self.sb.vault_seed(f"{ROOT}/work/github", {"gh_username": "alice"})
        r = self.sb.run("gh", "list", lang="ko_KR.UTF-8")
        self.assertRun(r, out="프로필 -> gh 사용자명:\n"
                              "  home                 -> (미설정)\n"
                              "  work                 -> alice\n", err="")

    def test_list_of_an_empty_store_and_a_failed_listing(self):
        # No profile stored yet: the client says the folder is absent, an empty list.
        self.assertRun(self.sb.run("gh", "list"), out="Profile -> gh username:\n", err="")
        self.sb.vault_fail([{"match": ["kv", "list"], "server": "sealed"}])
        r = self.sb.run("gh", "list")
        self.assertEqual((r.code, r.out), (1, ""), r)
        self.assertIn("Vault is sealed", r.err)
        self.assertTrue(r.err.endswith("failed to list profiles: vault kv list failed: exit status 2\n"), r.err)


class SetRemoveTest(GhTestCase):
    def assertLastLine(self, text, line):
        self.assertTrue(text.endswith(line) and (text == line or text[:-len(line)].endswith("\n")), text)

    def test_set_keeps_other_fields(self):
        fields = {"user_name": "Ann", "ssh_private_key": "-----KEY-----\nabc\n", "pat": "ghp_x", "gh_username": "old"}
        self.sb.vault_seed(f"{ROOT}/work/github", fields)
        r = self.sb.run("gh", "set", "work", "alice")
        self.assertRun(r, err="")
        self.assertLastLine(r.out, "Set gh_username for profile 'work' -> alice\n")
        self.assertEqual(self.sb.vault_kv()[f"{ROOT}/work/github"], {**fields, "gh_username": "alice"})

    def test_set_creates_github_secret(self):
        self.sb.vault_seed(f"{ROOT}/work/gitlab", {"user_name": "Lab"})
        r = self.sb.run("gh", "set", "work", "alice", lang="ko_KR.UTF-8")
        self.assertRun(r)
        self.assertLastLine(r.out, "'work' 프로필의 gh_username 설정 -> alice\n")
        kv = self.sb.vault_kv()
        self.assertEqual(kv[f"{ROOT}/work/github"], {"gh_username": "alice"})
        self.assertEqual(kv[f"{ROOT}/work/gitlab"], {"user_name": "Lab"})

    def test_set_on_single_secret_profile_carries_its_settings(self):
        fields = {"user_name": "Solo", "user_email": "solo@example.com", "ssh_host": "gh-solo",
                  "ssh_private_key": "PRIV", "ssh_public_key": "PUB", "pat": "ghp_y"}
        self.sb.vault_seed(f"{ROOT}/solo", fields)
        r = self.sb.run("gh", "set", "solo", "alice")
        self.assertRun(r)
        self.assertEqual(self.sb.vault_kv()[f"{ROOT}/solo/github"], {**fields, "gh_username": "alice"})
        # The profile now reads in the per-provider form and keeps its settings.
        self.gh_accounts(["alice"])
        r = self.sb.run("gh", "switch", "solo")
        self.assertRun(r, err="")
        self.assertEqual(self.sb.read(".ssh/tarn_solo_github"), "PRIV")
        self.assertEqual(self.git_global("user.email"), "solo@example.com")

    def test_remove(self):
        cases = [
            ("with account", {"gh_username": "alice", "user_name": "Ann", "pat": "t"}, "en_US.UTF-8",
             "Removed gh_username from profile 'work'\n"),
            ("present but empty", {"gh_username": "", "user_name": "Ann", "pat": "t"}, "ko_KR.UTF-8",
             "'work' 프로필에서 gh_username을 제거했습니다\n"),
        ]
        for name, fields, lang, line in cases:
            with self.subTest(name):
                self.sb.vault_seed(f"{ROOT}/work/github", fields)
                r = self.sb.run("gh", "remove", "work", lang=lang)
                self.assertRun(r, err="")
                self.assertLastLine(r.out, line)
                self.assertEqual(self.sb.vault_kv()[f"{ROOT}/work/github"], {"user_name": "Ann", "pat": "t"})

    def test_remove_failures(self):
        self.sb.vault_seed(f"{ROOT}/work/github", {"user_name": "Ann"})
        self.sb.vault_seed(f"{ROOT}/other/gitlab", {"user_name": "Lab"})
        cases = [
            ("work", "profile 'work' has no gh_username set\n"),
            ("other", "profile 'other' github provider not found\n"),
        ]
        for profile, err in cases:
            with self.subTest(profile):
                r = self.sb.run("gh", "remove", profile)
                self.assertRun(r, out="", err=err, code=1)
        self.assertEqual(self.sb.vault_kv()[f"{ROOT}/work/github"], {"user_name": "Ann"})
        self.assertFalse(any(c[:2] == ["kv", "put"] for c in self.sb.vault_calls()))


class StatusTest(GhTestCase):
    def setUp(self):
        super().setUp()
        self.sb.vault_login(valid=False)  # status never touches Vault

    def test_status_success_prints_report_with_one_newline(self):
        self.gh_status_report([["out", "github.com\n"], ["err", "  Logged in as alice\n"],
                               ["out", "  Active account: true\n"], ["err", "  Token: ****\n\n\n"]])
        r = self.sb.run("gh", "status", "extra")
        self.assertRun(r, out="github.com\n  Logged in as alice\n  Active account: true\n  Token: ****\n", err="")
        self.assertEqual(self.gh_log(), [{"args": ["auth", "status"], "stdin": "null"}])
        self.assertEqual(self.sb.vault_log(), [])

    def test_status_from_accounts(self):
        self.gh_accounts(["alice", "bob"], active="bob")
        r = self.sb.run("gh", "status")
        self.assertRun(r, out="github.com\n"
                              "  Logged in to github.com account alice\n  - Active account: false\n"
                              "  Logged in to github.com account bob\n  - Active account: true\n", err="")

    def test_status_failure_goes_to_stderr(self):
        self.gh_status_report([["out", "github.com\n"], ["err", "  X Failed to log in\n"],
                               ["out", "  token invalid\n\n"]], exit_code=1)
        r = self.sb.run("gh", "status")
        self.assertRun(r, out="", err="exit status 1\ngithub.com\n  X Failed to log in\n  token invalid\n\n", code=1)

    def test_status_without_gh(self):
        self.sb.hide("gh")
        r = self.sb.run("gh", "status")
        self.assertRun(r, out="", err='exec: "gh": executable file not found in $PATH\n', code=1)


if __name__ == "__main__":
    harness.main()
