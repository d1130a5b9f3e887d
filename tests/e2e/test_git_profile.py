"""tarn git profile list / set / delete against the vault stand-in, real git and real ssh."""
import json
import os
import shutil
import subprocess
import time

import harness

FOLDER = "secret/tarn-cli/git"

GITHUB = {
    "user_name": "Ann Lee", "user_email": "ann@work.example", "ssh_host": "gh-work",
    "ssh_hostname": "github.com", "ssh_key_type": "ed25519",
    "ssh_private_key": "-----BEGIN OPENSSH PRIVATE KEY-----\nGITHUB\n-----END OPENSSH PRIVATE KEY-----\n",
    "ssh_public_key": "ssh-ed25519 AAAAgithub\n", "pat": "tok", "gh_username": "ann-gh",
}
GITLAB = {
    "user_name": "Ann L.", "user_email": "ann@gitlab.example", "ssh_host": "gl-work",
    "ssh_private_key": "GITLAB-PRIVATE", "ssh_public_key": "ssh-ed25519 AAAAgitlab",
}


def block(alias, hostname, user, profile, provider):
    return (f"Host {alias}\n  HostName {hostname}\n  User {user}\n  IdentityFile ~/.ssh/tarn_{profile}_{provider}\n"
            "  IdentitiesOnly yes\n  ServerAliveInterval 60\n  ServerAliveCountMax 30\n")


GH_BLOCK = block("gh-work", "github.com", "git", "work", "github")
GL_BLOCK = block("gl-work", "gl-work", "git", "work", "gitlab")


class ProfileList(harness.TarnTestCase):
    def test_lists_every_entry_as_listed_without_login(self):
        self.sb.vault_login()
        self.sb.vault_seed(f"{FOLDER}/work/github", GITHUB)
        self.sb.vault_seed(f"{FOLDER}/solo", {"pat": "x"})
        self.sb.vault_seed(f"{FOLDER}/profiles/default/ssh", {"k": "v"})
        r = self.sb.run("git", "profile", "list", env={"VAULT_ADDR": "https://inherited.example"})
        self.assertRun(r, out="Available profiles:\n- profiles/\n- solo\n- work/\n", err="")
        calls = self.sb.vault_log()
        # One run of the client, whatever the number of profiles.
        self.assertEqual([c["args"] for c in calls], [["kv", "list", "-format=json", FOLDER]])
        self.assertEqual(calls[0]["vault_addr"], "https://inherited.example")

    def test_failure_prints_the_error(self):
        self.sb.vault_login(valid=False)
        r = self.sb.run("git", "profile", "list")
        self.assertEqual(r.code, 1)
        self.assertTrue(r.err.endswith("failed to list profiles: vault kv list failed: exit status 2\n"), r.err)
        self.assertEqual(r.out, "")


class ProfileSet(harness.TarnTestCase):
    def setUp(self):
        super().setUp()
        self.sb.vault_login()
        self.sb.vault_seed(f"{FOLDER}/work/github", GITHUB)
        self.sb.vault_seed(f"{FOLDER}/work/gitlab", GITLAB)

    def test_two_providers_write_keys_blocks_and_git_identity(self):
        self.sb.write(".ssh/config", "Host old\n  User o")
        r = self.sb.run("git", "profile", "set", "work")
        self.assertSavedUndo(r, out=f"Applied profile 'work' from {FOLDER}/work\n")
        for name, content, mode in [
            ("tarn_work_github", GITHUB["ssh_private_key"], 0o600),
            ("tarn_work_github.pub", GITHUB["ssh_public_key"], 0o644),
            ("tarn_work_gitlab", GITLAB["ssh_private_key"], 0o600),
            ("tarn_work_gitlab.pub", GITLAB["ssh_public_key"], 0o644),
        ]:
            with self.subTest(file=name):
                self.assertEqual(self.sb.read(".ssh/" + name), content)
                self.assertEqual(self.sb.mode(".ssh/" + name), mode)
        self.assertEqual(self.sb.read(".ssh/config"), "Host old\n  User o\n" + GH_BLOCK + GL_BLOCK)
        self.assertEqual(self.sb.git("config", "--global", "--get", "user.name"), "Ann Lee\n")
        self.assertEqual(self.sb.git("config", "--global", "--get", "user.email"), "ann@work.example\n")

    def test_a_provider_without_a_key_leaves_the_working_key_files(self):
        warning = (f"Warning: {FOLDER}/work/gitlab has no ssh_private_key; ~/.ssh/tarn_work_gitlab and "
                   "~/.ssh/tarn_work_gitlab.pub left as they are\n")
        for field in ["ssh_private_key", "ssh_public_key"]:
            with self.subTest(missing=field):
                self.sb.vault_seed(f"{FOLDER}/work/gitlab", {k: v for k, v in GITLAB.items() if k != field})
                self.sb.write(".ssh/tarn_work_gitlab", "WORKING KEY\n", mode=0o600)
                self.sb.write(".ssh/tarn_work_gitlab.pub", "ssh-ed25519 AAAAworking\n", mode=0o644)
                want = warning.replace("ssh_private_key", field)
                dry = self.sb.run("git", "profile", "set", "work", "--dry-run")
                self.assertEqual((dry.code, dry.err), (0, want), dry)
                self.assertNotIn("~/.ssh/tarn_work_gitlab:", dry.out)
                self.assertNotIn("~/.ssh/tarn_work_gitlab.pub:", dry.out)
                r = self.sb.run("git", "profile", "set", "work")
                self.assertEqual(r.code, 0, r)
                self.assertTrue(r.err.startswith(want), r.err)
                self.assertEqual(self.sb.read(".ssh/tarn_work_gitlab"), "WORKING KEY\n")
                self.assertEqual(self.sb.read(".ssh/tarn_work_gitlab.pub"), "ssh-ed25519 AAAAworking\n")
                # The rest is applied.
                self.assertEqual(self.sb.read(".ssh/tarn_work_github"), GITHUB["ssh_private_key"])
                self.assertIn(GL_BLOCK, self.sb.read(".ssh/config"))
        r = self.sb.run("git", "profile", "set", "work", "--dry-run", lang="ko_KR.UTF-8")
        self.assertIn("ssh_public_key 필드가 없습니다", r.err)

    def test_an_identity_key_set_twice_is_refused_before_anything_is_written(self):
        gitconfig = "[user]\n\tname = Ann\n[core]\n\teditor = vi\n[user]\n\tname = Ann Lee\n"
        self.sb.write(".gitconfig", gitconfig)
        err = (f"Failed to apply profile: {self.sb.path('.gitconfig')} sets user.name 2 times; "
               "keep one of them and try again\n")
        for args in [["--dry-run"], []]:
            with self.subTest(args=args):
                r = self.sb.run("git", "profile", "set", "work", *args)
                self.assertRun(r, out="", err=err, code=1)
                self.assertFalse(os.path.exists(self.sb.path(".ssh", "tarn_work_github")))
                self.assertFalse(os.path.exists(self.sb.path(".ssh", "config")))
                self.assertEqual(self.sb.read(".gitconfig"), gitconfig)

    def test_real_ssh_resolves_the_written_block(self):
        ssh = shutil.which("ssh")
        if not ssh:
            self.skipTest("ssh not installed")
        # The login is git's, not the commit name; a block written before with the commit name is corrected.
        self.sb.write(".ssh/config", 'Host gh-work\n  HostName github.com\n  User "Ann Lee"\n', mode=0o600)
        self.sb.vault_seed(f"{FOLDER}/work/github", GITHUB)
        self.sb.vault_seed(f"{FOLDER}/work/gitlab", GITLAB)
        self.assertRun(self.sb.run("git", "profile", "set", "work"))

        def resolve():
            resolved = subprocess.run([ssh, "-G", "-F", self.sb.path(".ssh/config"), "gh-work"], capture_output=True,
                                      text=True, env=self.sb.env(extra={"PATH": os.environ["PATH"]}))
            self.assertEqual(resolved.returncode, 0, resolved.stderr)
            options = {}
            for line in resolved.stdout.splitlines():
                key, _, value = line.partition(" ")
                options.setdefault(key, []).append(value)
            return options
        options = resolve()
        self.assertEqual(options["hostname"], ["github.com"])
        self.assertEqual(options["user"], ["git"])
        # A stored ssh_user gives the login, a blank in it kept as one word.
        self.sb.vault_seed(f"{FOLDER}/work/github", {**GITHUB, "ssh_user": "svc login"})
        self.assertRun(self.sb.run("git", "profile", "set", "work"))
        self.assertEqual(resolve()["user"], ["svc login"])
        options = resolve()
        self.assertEqual(options["identityfile"], ["~/.ssh/tarn_work_github"])
        self.assertEqual(self.sb.read(".ssh/tarn_work_github"), GITHUB["ssh_private_key"])
        self.assertEqual(options["identitiesonly"], ["yes"])
        self.assertEqual(options["serveraliveinterval"], ["60"])

    def test_reapplying_replaces_the_blocks_where_they_stand(self):
        self.assertRun(self.sb.run("git", "profile", "set", "work"))
        with open(self.sb.path(".ssh/config"), "a") as f:
            f.write("Host later\n  Port 2222\n")
        self.assertRun(self.sb.run("git", "profile", "set", "work"))
        self.assertEqual(self.sb.read(".ssh/config"), GH_BLOCK + GL_BLOCK + "Host later\n  Port 2222\n")
        self.assertEqual(self.sb.read(".ssh/tarn_work_gitlab"), GITLAB["ssh_private_key"])

    def test_first_provider_without_a_name_leaves_user_name_alone(self):
        self.sb.git("config", "--global", "user.name", "Kept")
        self.sb.vault_seed(f"{FOLDER}/work/github", {"ssh_host": "gh-work", "user_email": "a@b"})
        self.assertRun(self.sb.run("git", "profile", "set", "work"), code=0)
        self.assertEqual(self.sb.git("config", "--global", "--get", "user.name"), "Kept\n")
        self.assertEqual(self.sb.git("config", "--global", "--get", "user.email"), "a@b\n")
        self.assertIn(block("gh-work", "gh-work", "git", "work", "github"), self.sb.read(".ssh/config"))

    def test_symlinked_config_keeps_its_link(self):
        real = self.sb.write("dotfiles/ssh_config", "Host a\n", mode=0o640)
        os.makedirs(self.sb.path(".ssh"), exist_ok=True)
        os.symlink(real, self.sb.path(".ssh/config"))
        self.assertRun(self.sb.run("git", "profile", "set", "work"))
        self.assertTrue(os.path.islink(self.sb.path(".ssh/config")))
        self.assertEqual(self.sb.read("dotfiles/ssh_config"), "Host a\n" + GH_BLOCK + GL_BLOCK)
        self.assertEqual(self.sb.mode("dotfiles/ssh_config"), 0o640)

    def test_unreadable_config_is_not_overwritten(self):
        # Root reads any file: as root, tarn runs as an ordinary user owning the sandbox.
        user = None
        if os.geteuid() == 0:
            self.assertTrue(shutil.which("setpriv"), "setpriv is needed to run as an ordinary user")
            user = 65534
        self.sb.write(".ssh/config", "Host precious\n", mode=0o000)
        if user is not None:
            self.sb.give_to(user)
        r = self.sb.run("git", "profile", "set", "work", user=user)
        self.assertEqual(r.code, 1)
        self.assertEqual(r.err, f"Failed to apply profile: failed to read SSH config: open "
                                f"{self.sb.path('.ssh/config')}: permission denied\n")
        os.chmod(self.sb.path(".ssh/config"), 0o600)
        self.assertEqual(self.sb.read(".ssh/config"), "Host precious\n")

    def test_failures(self):
        cases = [
            ("missing profile", ["nope"], {}, 1, None, "Failed to load profile: failed to load profile nope: "
                                                         "vault kv get failed: exit status 2\n"),
            ("HOME unset", ["work"], {"unset": ("HOME",)}, 1, "", "HOME is not set: tarn needs it to find the files it writes\n"),
            ("deleted single secret", ["solo-gone"], {}, 1, "",
             "Failed to load profile: failed to load profile solo-gone: vault kv get failed: "
             f"{FOLDER}/solo-gone is deleted\n"),
            ("every provider deleted", ["gone"], {}, 1, "",
             "Failed to load profile: failed to load profile gone: vault kv get failed: "
             f"{FOLDER}/gone/gitlab is deleted\n"),
        ]
        self.sb.vault_seed(f"{FOLDER}/solo-gone", None)
        self.sb.vault_seed(f"{FOLDER}/gone/github", None)
        self.sb.vault_seed(f"{FOLDER}/gone/gitlab", None)
        before = self.sb.vault_kv()
        for name, args, kw, code, out, err_tail in cases:
            with self.subTest(name):
                r = self.sb.run("git", "profile", "set", *args, **kw)
                self.assertEqual(r.code, code, r)
                self.assertTrue(r.err.endswith(err_tail), r.err)
                if out is not None:
                    self.assertEqual(r.out, out)
        self.assertFalse(os.path.exists(self.sb.path(".ssh")))
        self.assertFalse(os.path.exists(self.sb.path(".gitconfig")))
        self.assertEqual(self.sb.vault_kv(), before)

    def test_unsafe_names_are_refused_before_vault(self):
        for name, quoted in [("", '""'), ("..", '".."'), ("a/b", '"a/b"'), ("x\ty", '"x\\ty"')]:
            with self.subTest(name=name):
                r = self.sb.run("git", "profile", "set", name)
                self.assertRun(r, out="", err=f"invalid profile name {quoted}\n", code=1)
        self.assertEqual(self.sb.vault_log(), [])

    def test_provider_names_from_vault_are_checked(self):
        self.sb.vault_seed(f"{FOLDER}/odd/bad\nname", {"ssh_host": "h"})
        r = self.sb.run("git", "profile", "set", "odd")
        self.assertRun(r, out="", err='Failed to apply profile: invalid provider name "bad\\nname"\n', code=1)
        self.assertFalse(os.path.exists(self.sb.path(".ssh")))  # refused before anything is made


class ProfileDelete(harness.TarnTestCase):
    def setUp(self):
        super().setUp()
        self.sb.vault_login()
        self.sb.vault_seed(f"{FOLDER}/work/github", GITHUB)
        self.sb.vault_seed(f"{FOLDER}/work/gitlab", GITLAB)

    PROMPT = "Are you sure you want to delete profile 'work'? (yes/no): "
    # The vault client's own reports of the deletions are not the user's: only tarn's lines.
    DELETED = ""

    def test_answers(self):
        cases = [("yes\n", True), ("Y\n", True), ("  YeS \t\n", True), ("y\r\n", True),
                 ("no\n", False), ("\n", False), ("yes please\n", False), ("yess\n", False)]
        for answer, deletes in cases:
            with self.subTest(answer=answer):
                self.sb.clear_standin_log("vault")
                r = self.sb.run("git", "profile", "delete", "work", stdin=answer)
                if deletes:
                    self.assertRun(r, out=self.PROMPT + self.DELETED + "Deleted profile 'work' from Vault\n", err="")
                    self.assertEqual([c["args"][:3] for c in self.sb.vault_log()][-3:],
                                     [["kv", "metadata", "delete"]] * 3)
                    self.assertEqual(self.sb.vault_kv(), {})
                    self.sb.vault_seed(f"{FOLDER}/work/github", GITHUB)
                    self.sb.vault_seed(f"{FOLDER}/work/gitlab", GITLAB)
                else:
                    self.assertRun(r, out=self.PROMPT + "Deletion cancelled.\n", err="")
                    self.assertEqual(self.sb.vault_log(), [])

    def test_yes_flag_deletes_without_asking(self):
        for flag in ("--yes", "-y"):
            with self.subTest(flag=flag):
                self.sb.vault_seed(f"{FOLDER}/work/github", GITHUB)
                self.sb.vault_seed(f"{FOLDER}/work/gitlab", GITLAB)
                # Nothing on stdin: the flag is the answer.
                r = self.sb.run("git", "profile", "delete", flag, "work", stdin="")
                self.assertRun(r, out="Deleted profile 'work' from Vault\n", err="")
                self.assertEqual(self.sb.vault_kv(), {})

    def test_input_without_line_feed_fails(self):
        for answer in ["yes", ""]:
            with self.subTest(answer=answer):
                r = self.sb.run("git", "profile", "delete", "work", stdin=answer)
                self.assertRun(r, out=self.PROMPT, err="Failed to read input: EOF\n", code=1)
        self.assertEqual(self.sb.vault_log(), [])

    def test_deletes_each_provider_and_reports_the_failing_one(self):
        self.sb.vault_fail([{"match": ["kv", "metadata", "delete"], "path": f"{FOLDER}/work/gitlab",
                             "stderr": "boom"}])
        r = self.sb.run("git", "profile", "delete", "work", stdin="y\n")
        self.assertRun(r, out=self.PROMPT, code=1,
                       err="boom\nFailed to delete profile: failed to delete provider gitlab: "
                           "vault kv metadata delete failed: exit status 2\n")
        kv = self.sb.vault_kv()
        self.assertNotIn(f"{FOLDER}/work/github", kv)
        self.assertEqual(kv[f"{FOLDER}/work/gitlab"], GITLAB)

    def test_failing_listing_deletes_nothing(self):
        for server in ["sealed", "denied", "throttled"]:
            with self.subTest(server=server):
                self.sb.vault_fail([{"match": ["kv", "list"], "server": server}])
                r = self.sb.run("git", "profile", "delete", "work", stdin="y\n")
                self.assertEqual(r.code, 1)
                self.assertEqual(r.out, self.PROMPT)
                # The client's own words first (a sealed server is refused at its look-up of the mount).
                self.assertTrue(r.err.startswith(("Error listing secret/metadata/tarn-cli/git/work",
                                                  "Error making API request.")), r.err)
                self.assertTrue(r.err.endswith("Failed to delete profile: failed to list providers of profile work: "
                                               "vault kv list failed: exit status 2\n"), r.err)
                self.assertEqual(self.sb.vault_kv()[f"{FOLDER}/work/github"], GITHUB)
                self.assertEqual(self.sb.vault_kv()[f"{FOLDER}/work/gitlab"], GITLAB)

    def test_carried_over_profile_is_gone_from_every_listing(self):
        self.sb.vault_seed(f"{FOLDER}/home", {"pat": "p", "ssh_private_key": "K", "user_name": "H"})
        r = self.sb.run("gh", "set", "home", "alice2")
        self.assertEqual(r.code, 0, r)
        r = self.sb.run("git", "profile", "delete", "home", stdin="y\n")
        self.assertRun(r, code=0)
        self.assertTrue(r.out.endswith("Deleted profile 'home' from Vault\n"), r.out)
        self.assertFalse([p for p in self.sb.vault_kv() if p.startswith(f"{FOLDER}/home")])
        r = self.sb.run("git", "profile", "list")
        self.assertRun(r, out="Available profiles:\n- work/\n", err="")
        r = self.sb.run("gh", "list")
        self.assertNotIn("home", r.out)

    def test_what_does_not_exist_is_not_found(self):
        self.sb.vault_seed(f"{FOLDER}/profiles/default/current", {"generation": "g"})
        for lang, name, err in [
            ("en_US.UTF-8", "doesnotexist", "profile 'doesnotexist' not found\n"),
            ("en_US.UTF-8", "profiles", "profile 'profiles' not found\n"),
            ("ko_KR.UTF-8", "doesnotexist", "'doesnotexist' 프로필을 찾을 수 없습니다\n"),
        ]:
            with self.subTest(lang=lang, name=name):
                before = self.sb.vault_kv()
                self.sb.clear_standin_log("vault")
                r = self.sb.run("git", "profile", "delete", name, stdin="y\n", lang=lang)
                self.assertEqual((r.code, r.err), (1, err), r)
                self.assertNotIn("Deleted", r.out)
                self.assertEqual(self.sb.vault_kv(), before)
                self.assertFalse([c for c in self.sb.vault_log() if c["args"][:2] in (["kv", "metadata"],
                                                                                      ["kv", "delete"])])

    def test_denied_destroy_deletes_and_warns_once(self):
        self.sb.vault_fail([{"match": ["kv", "metadata", "delete"], "server": "denied"}])
        r = self.sb.run("git", "profile", "delete", "work", stdin="y\n")
        self.assertEqual(r.code, 0, r)
        self.assertEqual(r.err.count("Warning: Vault did not allow destroying the versions of profile 'work'"), 1)
        self.assertTrue(r.out.endswith("Deleted profile 'work' from Vault\n"), r.out)
        kv = self.sb.vault_kv()
        self.assertIsNone(kv[f"{FOLDER}/work/github"])
        self.assertIsNone(kv[f"{FOLDER}/work/gitlab"])



class SecretWriters(harness.TarnTestCase):
    """Commands that change one stored secret read it, change their own
    fields and write it back only if nobody wrote in between; otherwise they
    read again and re-apply their change."""
    STORED = {"user_name": "Ann Lee", "user_email": "ann@work.example", "ssh_host": "gh-work", "pat": "tok"}
    COMMANDS = {
        "generate": (("git", "ssh", "generate", "work", "github"),
                     lambda test, fields: test.assertTrue(fields.get("ssh_private_key", "").startswith(
                         "-----BEGIN OPENSSH PRIVATE KEY-----"), fields)),
        "gh set": (("gh", "set", "work", "jane"),
                   lambda test, fields: test.assertEqual(fields.get("gh_username"), "jane", fields)),
    }

    def setUp(self):
        super().setUp()
        self.sb.vault_login()

    def start(self, args):
        return subprocess.Popen([harness.TARN, *args], env=self.sb.env(), cwd=self.sb.home,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def wait_for_waiting_put(self):
        marker = os.path.join(self.sb.vault_state, "waiting")
        deadline = time.time() + 60
        while not os.path.exists(marker):
            self.assertLess(time.time(), deadline, "the slowed write never started")
            time.sleep(0.05)

    def test_two_writers_at_once_keep_both_changes(self):
        for first, second in (("generate", "gh set"), ("gh set", "generate")):
            with self.subTest(slow=first, fast=second):
                # A fresh store: no versions, spent rules or calls of the round before.
                for name in os.listdir(self.sb.vault_state):
                    if name in ("versions.json", "waiting", "log.jsonl", "release") or name.startswith("count."):
                        os.remove(os.path.join(self.sb.vault_state, name))
                self.sb.vault_seed(f"{FOLDER}/work/github", dict(self.STORED))
                # The first command's write waits until the second has written.
                with open(os.path.join(self.sb.vault_state, "slow.json"), "w") as f:
                    json.dump([{"match": ["kv", "put"], "until": "release", "seconds": 120, "times": 1}], f)
                slow = self.start(self.COMMANDS[first][0])
                self.wait_for_waiting_put()
                fast = self.sb.run(*self.COMMANDS[second][0])
                open(os.path.join(self.sb.vault_state, "release"), "w").close()
                self.assertEqual((fast.code, fast.err), (0, ""), fast)
                out, err = slow.communicate(timeout=120)
                self.assertEqual((slow.returncode, err.decode()), (0, ""), out)
                fields = self.sb.vault_kv()[f"{FOLDER}/work/github"]
                for name in (first, second):
                    self.COMMANDS[name][1](self, fields)
                self.assertEqual({k: fields[k] for k in self.STORED}, self.STORED)
                # The slowed write was refused once and made again on the newer version.
                puts = [c["args"] for c in self.sb.vault_log() if c["args"][:2] == ["kv", "put"]]
                self.assertEqual([a[2] for a in puts], ["-cas=1", "-cas=1", "-cas=2"], puts)

    def test_a_secret_of_a_hundred_fields(self):
        stored = dict(self.STORED, ssh_hostname="github.com",
                      **{f"note_{i:03d}": f"value {i} " + "x" * i for i in range(100)})
        self.sb.vault_seed(f"{FOLDER}/work/github", stored)
        for name, (args, check) in self.COMMANDS.items():
            with self.subTest(name):
                r = self.sb.run(*args)
                self.assertEqual((r.code, r.err), (0, ""), r)
                fields = self.sb.vault_kv()[f"{FOLDER}/work/github"]
                check(self, fields)
                self.assertEqual({k: fields[k] for k in stored}, stored)
        r = self.sb.run("git", "profile", "set", "work")
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.assertIn("Host gh-work\n  HostName github.com\n", self.sb.read(".ssh/config"))

if __name__ == "__main__":
    harness.main()
