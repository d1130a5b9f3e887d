"""tarn git profile bind / unbind / bindings with real git, real ssh-keygen and the vault stand-in."""
import fcntl
import os
import shutil
import subprocess
import tempfile

import harness

FOLDER = "secret/tarn-cli/git"


def make_key(comment):
    """A real ed25519 pair (private text, public line), so that git can sign with it."""
    d = tempfile.mkdtemp(prefix="tarn-bind-key-")
    try:
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", comment, "-f", os.path.join(d, "k")],
                       check=True, stdin=subprocess.DEVNULL)
        with open(os.path.join(d, "k")) as f:
            private = f.read()
        with open(os.path.join(d, "k.pub")) as f:
            public = f.read()
        return private, public
    finally:
        shutil.rmtree(d)


class BindCase(harness.TarnTestCase):
    @classmethod
    def setUpClass(cls):
        work_key, cls.work_pub = make_key("ann@laptop")
        gitlab_key, gitlab_pub = make_key("gl")
        personal_key, cls.personal_pub = make_key("me")
        cls.WORK_GITHUB = {"user_name": "Ann Lee", "user_email": "ann@work.example", "ssh_host": "gh-work",
                           "ssh_hostname": "github.com", "ssh_private_key": work_key, "ssh_public_key": cls.work_pub}
        cls.WORK_GITLAB = {"user_name": "Ann L.", "user_email": "ann@gitlab.example", "ssh_host": "gl-work",
                           "ssh_private_key": gitlab_key, "ssh_public_key": gitlab_pub}
        cls.PERSONAL = {"user_name": "Annie", "user_email": "annie@home.example", "ssh_host": "gh-home",
                        "ssh_hostname": "github.com", "ssh_private_key": personal_key,
                        "ssh_public_key": cls.personal_pub}

    def setUp(self):
        super().setUp()
        self.sb.vault_login()
        self.sb.vault_seed(f"{FOLDER}/work/github", self.WORK_GITHUB)
        self.sb.vault_seed(f"{FOLDER}/work/gitlab", self.WORK_GITLAB)
        self.sb.vault_seed(f"{FOLDER}/personal/github", self.PERSONAL)

    # Real git run as the user would, inside the sandbox (PATH: stand-ins first).
    def git_at(self, where, *args, check=True):
        proc = subprocess.run(["git", *args], cwd=where, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                              env=self.sb.env())
        if check:
            self.assertEqual(proc.returncode, 0, proc)
        return proc

    def repo(self, rel):
        path = self.sb.path(rel)
        os.makedirs(path, exist_ok=True)
        self.git_at(path, "init", "-q")
        return path

    def identity(self, where):
        return tuple(self.git_at(where, "config", key, check=False).stdout.strip()
                     for key in ("user.name", "user.email"))

    def binding_files(self):
        d = self.sb.path(".config/tarn/git")
        return sorted(n for n in os.listdir(d) if n.startswith("binding-")) if os.path.isdir(d) else []

    def global_bytes(self, rel=".gitconfig"):
        p = self.sb.path(rel)
        if not os.path.exists(p):
            return None
        with open(p, "rb") as f:
            return f.read()


class Bind(BindCase):
    def test_two_profiles_in_two_directories_survive_a_later_global_set(self):
        r = self.sb.run("git", "profile", "bind", "work", "src/work", "-p", "github")
        self.assertRun(r, out=f"Bound profile 'work' (github) to {self.sb.path('src/work')}\n", err="")
        r = self.sb.run("git", "profile", "bind", "personal", self.sb.path("src/oss") + "/")
        self.assertRun(r, out=f"Bound profile 'personal' (github) to {self.sb.path('src/oss')}\n", err="")
        # A global identity set afterwards applies everywhere else, not in the bound directories.
        self.assertRun(self.sb.run("git", "profile", "set", "work"))
        self.sb.git("config", "--global", "user.name", "Global Name")
        self.sb.git("config", "--global", "user.email", "global@example")
        cases = [
            ("src/work/api", ("Ann Lee", "ann@work.example")),
            ("src/work/deep/nested/lib", ("Ann Lee", "ann@work.example")),
            ("src/oss/tool", ("Annie", "annie@home.example")),
            ("src/work-other/x", ("Global Name", "global@example")),  # a sibling sharing the prefix
            ("elsewhere", ("Global Name", "global@example")),
        ]
        for rel, want in cases:
            with self.subTest(repo=rel):
                self.assertEqual(self.identity(self.repo(rel)), want)
        # Nothing of the binding is global.
        self.assertEqual(self.sb.git("config", "--global", "--get", "core.sshCommand"), "")
        r = self.sb.run("git", "profile", "bindings")
        self.assertRun(r, err="", out="Bound directories:\n"
                                      f"- {self.sb.path('src/oss')}: profile personal, provider github\n"
                                      f"- {self.sb.path('src/work')}: profile work, provider github\n")

    def test_key_pair_and_host_block_are_written_as_set_writes_them(self):
        self.assertRun(self.sb.run("git", "profile", "bind", "work", "w", "-p", "gitlab"))
        self.assertEqual(self.sb.read(".ssh/tarn_work_gitlab"), self.WORK_GITLAB["ssh_private_key"])
        self.assertEqual(self.sb.mode(".ssh/tarn_work_gitlab"), 0o600)
        self.assertEqual(self.sb.read(".ssh/tarn_work_gitlab.pub"), self.WORK_GITLAB["ssh_public_key"])
        self.assertIn("Host gl-work\n", self.sb.read(".ssh/config"))
        # Only the chosen provider: the github pair and block are not written.
        self.assertFalse(os.path.exists(self.sb.path(".ssh/tarn_work_github")))
        self.assertNotIn("gh-work", self.sb.read(".ssh/config"))
        self.assertNotIn(b"[user]", self.global_bytes())

    def test_git_runs_ssh_with_the_bound_key_quoted_for_the_shell(self):
        # A home whose path holds a quote and blanks: git hands the command to a shell.
        self.sb.link("ssh", os.path.join(harness.STANDINS, "ssh"))
        home = os.path.join(self.sb.root, "it's a home")
        os.makedirs(home)
        env = {"HOME": home}
        r = self.sb.run("git", "profile", "bind", "work", os.path.join(home, "w"), "-p", "github", env=env)
        self.assertRun(r, err="")
        repo = os.path.join(home, "w", "r")
        os.makedirs(repo)
        run_env = self.sb.env(extra=env)
        subprocess.run(["git", "init", "-q"], cwd=repo, env=run_env, check=True)
        subprocess.run(["git", "ls-remote", "gh-work:ann/api.git"], cwd=repo, env=run_env, capture_output=True,
                       stdin=subprocess.DEVNULL)
        calls = self.sb.standin_log("ssh")
        self.assertEqual(len(calls), 1, calls)
        key = os.path.join(home, ".ssh", "tarn_work_github")
        self.assertEqual(calls[0]["args"][:4], ["-i", key, "-o", "IdentitiesOnly=yes"])
        self.assertIn("gh-work", calls[0]["args"][4:])
        # Outside the directory git runs plain ssh.
        other = os.path.join(home, "elsewhere")
        os.makedirs(other)
        subprocess.run(["git", "init", "-q"], cwd=other, env=run_env, check=True)
        subprocess.run(["git", "ls-remote", "gh-work:ann/api.git"], cwd=other, env=run_env, capture_output=True,
                       stdin=subprocess.DEVNULL)
        self.assertNotIn("-i", self.sb.standin_log("ssh")[1]["args"])

    def test_signed_commit_and_tag_verify(self):
        r = self.sb.run("git", "profile", "bind", "work", "signed", "-p", "github", "--sign")
        self.assertRun(r, err="", out=f"Bound profile 'work' (github) to {self.sb.path('signed')}; "
                                      "commits and tags made there are signed\n")
        repo = self.repo("signed/api")
        self.git_at(repo, "commit", "-q", "--allow-empty", "-m", "first")
        log = self.git_at(repo, "log", "--show-signature", "-1").stdout
        self.assertIn('Good "git" signature for ann@work.example with ED25519 key', log)
        self.git_at(repo, "tag", "-m", "release", "v1")
        self.assertIn('Good "git" signature for ann@work.example', self.git_at(repo, "tag", "-v", "v1").stderr)
        key_fields = " ".join(self.work_pub.split()[:2])
        signers = self.sb.read(".config/tarn/git/allowed_signers")
        self.assertRegex(signers, r'^ann@work\.example namespaces="git" ' + key_fields.replace("+", r"\+") +
                         r" tarn-binding-[0-9a-f]{16}\n$")
        self.assertEqual(self.sb.mode(".config/tarn/git/allowed_signers"), 0o644)
        self.assertEqual(self.sb.mode(".config/tarn/git/" + self.binding_files()[0]), 0o600)
        # An unsigned binding elsewhere does not sign.
        self.assertRun(self.sb.run("git", "profile", "bind", "personal", "plain"))
        plain = self.repo("plain/x")
        self.git_at(plain, "commit", "-q", "--allow-empty", "-m", "unsigned")
        self.assertEqual(self.git_at(plain, "log", "--format=%G?", "-1").stdout, "N\n")
        self.assertRun(self.sb.run("git", "profile", "bindings"), out=(
            "Bound directories:\n"
            f"- {self.sb.path('plain')}: profile personal, provider github\n"
            f"- {self.sb.path('signed')}: profile work, provider github, signs commits and tags\n"))

    def test_directory_names_with_wildcard_characters_match_only_themselves(self):
        odd = "a[1]*?\\b"
        self.assertRun(self.sb.run("git", "profile", "bind", "personal", odd))
        cases = [
            (odd + "/r", ("Annie", "annie@home.example")),
            ("a1xyb/r", ("", "")),  # what the name would match as a pattern
            ("a[1]zz\\b/r", ("", "")),
        ]
        for rel, want in cases:
            with self.subTest(repo=rel):
                self.assertEqual(self.identity(self.repo(rel)), want)
        self.assertRun(self.sb.run("git", "profile", "bindings"),
                       out=f"Bound directories:\n- {self.sb.path(odd)}: profile personal, provider github\n")
        self.assertRun(self.sb.run("git", "profile", "unbind", odd), out=f"Removed the binding of {self.sb.path(odd)}\n")
        self.assertIsNone(self.global_bytes())  # the bind made the file; the unbind took it away

    def test_binding_again_replaces_the_earlier_binding(self):
        self.assertRun(self.sb.run("git", "profile", "bind", "work", "d", "-p", "github", "--sign"))
        self.assertRun(self.sb.run("git", "profile", "bind", "personal", "./d/../d/"))
        self.assertEqual(len(self.binding_files()), 1)
        self.assertEqual(self.global_bytes().count(b"includeIf"), 1)
        self.assertEqual(self.identity(self.repo("d/r")), ("Annie", "annie@home.example"))
        self.assertEqual(self.sb.read(".config/tarn/git/allowed_signers"), "")
        self.assertEqual(self.git_at(self.sb.path("d/r"), "config", "commit.gpgSign", check=False).stdout, "")
        self.assertRun(self.sb.run("git", "profile", "bindings"),
                       out=f"Bound directories:\n- {self.sb.path('d')}: profile personal, provider github\n")

    def test_choosing_the_provider(self):
        cases = [
            ("no -p on two providers", ["work", "d"], "Profile 'work' has several providers (github, gitlab): "
                                                      "choose one with -p\n"),
            ("unknown -p", ["work", "d", "-p", "bitbucket"], "Profile 'work' has no provider 'bitbucket' "
                                                             "(it has: github, gitlab)\n"),
            ("unsafe -p", ["work", "d", "-p", "../x"], 'invalid provider name "../x"\n'),
        ]
        for name, args, err in cases:
            with self.subTest(name):
                self.assertRun(self.sb.run("git", "profile", "bind", *args), out="", err=err, code=1)
        self.assertIsNone(self.global_bytes())
        self.assertFalse(os.path.exists(self.sb.path(".config")))
        self.assertFalse(os.path.exists(self.sb.path(".ssh")))

    def test_refusals_write_nothing(self):
        bad = dict(self.PERSONAL)
        cases = [
            ("line break in dir", "personal", ["a\nb"], {}, 'invalid directory "a\\nb": must not contain a control '
                                                        'character\n'),
            ("blank in signing e-mail", "spaced", ["d", "--sign"], {"user_email": "a b@x"},
             f"Failed to bind profile: invalid user_email in {FOLDER}/spaced/github: must not contain blanks or "
             "control characters\n"),
            ("pattern in signing e-mail", "star", ["d", "--sign"], {"user_email": "*"},
             f'Failed to bind profile: invalid user_email in {FOLDER}/star/github: must not contain "*"\n'),
            ("two-line public key", "twoline", ["d", "--sign"],
             {"ssh_public_key": "ssh-ed25519 AAAA\nssh-rsa BBBB\n"},
             f"Failed to bind profile: invalid ssh_public_key in {FOLDER}/twoline/github: must be a single line\n"),
            ("no key to sign with", "nokey", ["d", "--sign"], {"ssh_private_key": ""},
             f"Failed to bind profile: {FOLDER}/nokey/github holds no SSH key pair to sign with\n"),
            ("line break in the name", "brk", ["d"], {"user_name": "Ann\nEvil"},
             f"Failed to bind profile: invalid user_name in {FOLDER}/brk/github: must not contain a line break\n"),
        ]
        for name, profile, args, change, err in cases:
            with self.subTest(name):
                fields = dict(bad)
                fields.update(change)
                self.sb.vault_seed(f"{FOLDER}/{profile}/github", fields)
                r = self.sb.run("git", "profile", "bind", profile, *args)
                self.assertRun(r, out="", err=err, code=1)
        self.assertIsNone(self.global_bytes())
        self.assertFalse(os.path.exists(self.sb.path(".config")))
        self.assertFalse(os.path.exists(self.sb.path(".ssh")))

    def test_failures_before_anything_is_bound(self):
        cases = [
            ("missing profile", ["nope", "d"], {}, "Failed to load profile: failed to load profile nope: "
                                                   "vault kv get failed: exit status 2\n"),
            ("HOME unset", ["personal", "/tmp/d"], {"unset": ("HOME",)},
             "Failed to resolve paths: $HOME is not defined\n"),
            ("HOME unset, ~ in the directory", ["personal", "~/d"], {"unset": ("HOME",)},
             "Failed to resolve paths: $HOME is not defined\n"),
        ]
        for name, args, kw, err_tail in cases:
            with self.subTest(name):
                r = self.sb.run("git", "profile", "bind", *args, **kw)
                self.assertEqual(r.code, 1, r)
                self.assertTrue(r.err.endswith(err_tail), r.err)
        self.assertIsNone(self.global_bytes())
        self.assertFalse(os.path.exists(self.sb.path(".config")))

    def test_a_dangling_link_stops_the_bind_before_its_first_write(self):
        # A dotfiles folder moved away: the file behind the link cannot be written.
        for rel in (".gitconfig", ".ssh/config"):
            with self.subTest(link=rel):
                os.makedirs(os.path.dirname(self.sb.path(rel)) or self.sb.home, exist_ok=True)
                os.symlink(self.sb.path("dotfiles", "gone", "file"), self.sb.path(rel))
                r = self.sb.run("git", "profile", "bind", "personal", "d", "--sign")
                self.assertRun(r, out="", err=f"Failed to bind profile: open {self.sb.path(rel)}: "
                                              "no such file or directory\n", code=1)
                written = [n for n in os.listdir(self.sb.path(".ssh")) if not n.endswith(".lock")] \
                    if os.path.isdir(self.sb.path(".ssh")) else []
                self.assertEqual(written, [] if rel == ".gitconfig" else ["config"])
                self.assertEqual(self.binding_files(), [])
                self.assertFalse(os.path.exists(self.sb.path(".config/tarn/git/allowed_signers")))
                self.assertTrue(os.path.islink(self.sb.path(rel)))
                os.remove(self.sb.path(rel))

    def test_a_dangling_signers_file_stops_the_bind_before_the_keys_are_written(self):
        # The signers file kept with the dotfiles, moved away with them.
        os.makedirs(self.sb.path(".config/tarn/git"))
        os.symlink(self.sb.path("dotfiles", "gone", "allowed_signers"),
                   self.sb.path(".config/tarn/git/allowed_signers"))
        r = self.sb.run("git", "profile", "bind", "personal", "d", "--sign")
        self.assertRun(r, out="", err="Failed to bind profile: open %s: no such file or directory\n"
                                      % self.sb.path(".config/tarn/git/allowed_signers"), code=1)
        written = [n for n in os.listdir(self.sb.path(".ssh")) if not n.endswith(".lock")] \
            if os.path.isdir(self.sb.path(".ssh")) else []
        self.assertEqual(written, [])
        self.assertEqual(self.binding_files(), [])
        self.assertIsNone(self.global_bytes())
        self.assertTrue(os.path.islink(self.sb.path(".config/tarn/git/allowed_signers")))

    def test_include_that_git_cannot_write_takes_the_new_binding_back(self):
        # git refuses to write while another git holds the configuration's lock.
        self.sb.write(".gitconfig", "[user]\n\tname = Kept\n")
        self.sb.write(".gitconfig.lock", "")
        r = self.sb.run("git", "profile", "bind", "personal", "d", "--sign")
        self.assertEqual(r.code, 1, r)
        self.assertTrue(r.err.startswith("Failed to bind profile: failed to add the include to the global git "
                                         "configuration: error: could not lock config file"), r.err)
        self.assertEqual(self.global_bytes(), b"[user]\n\tname = Kept\n")
        self.assertEqual(self.binding_files(), [])
        self.assertEqual(self.sb.read(".config/tarn/git/allowed_signers"), "")

    def test_waits_for_another_bind_to_finish(self):
        os.makedirs(self.sb.path(".config/tarn/git"))
        with open(self.sb.path(".config/tarn/git/bindings.lock"), "w") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            proc = subprocess.Popen([harness.TARN, "git", "profile", "bind", "personal", "d"], cwd=self.sb.home,
                                    env=self.sb.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
            # It holds the lock file open while it waits for the lock.
            self.assertTrue(harness.wait_until_open(proc, self.sb.path(".config/tarn/git/bindings.lock")),
                            "never reached the lock")
            self.assertIsNone(proc.poll())
            self.assertEqual(self.binding_files(), [])
        out, err = proc.communicate(timeout=30)
        self.assertEqual((proc.returncode, err), (0, b""))
        self.assertEqual(len(self.binding_files()), 1)


class Unbind(BindCase):
    def test_global_configuration_comes_back_byte_for_byte(self):
        user = b"[user]\n\tname = Me\n\temail = me@example\n# my comment\n\n[alias]\n\tst = status\n"
        cases = [
            ("no global file", ".gitconfig", None),
            ("a global file", ".gitconfig", user),
            ("the same directory's own include kept", ".gitconfig",
             user + b'[includeIf "gitdir:%s/"]\n\tpath = ~/mine.inc\n' % self.sb.path("d").encode()),
            ("the XDG file", ".config/git/config", user),
        ]
        for name, rel, before in cases:
            with self.subTest(name):
                for p in (".gitconfig", ".config/git/config"):
                    if os.path.exists(self.sb.path(p)):
                        os.remove(self.sb.path(p))
                if before is not None:
                    self.sb.write(rel, before)
                self.assertRun(self.sb.run("git", "profile", "bind", "work", "d", "-p", "github", "--sign"))
                self.assertRun(self.sb.run("git", "profile", "bind", "personal", "e"))
                self.assertNotEqual(self.global_bytes(rel), before)
                self.assertRun(self.sb.run("git", "profile", "unbind", "e"), out=f"Removed the binding of "
                                                                               f"{self.sb.path('e')}\n", err="")
                self.assertRun(self.sb.run("git", "profile", "unbind", "d"))
                self.assertEqual(self.global_bytes(rel), before)
                if rel != ".gitconfig":
                    self.assertIsNone(self.global_bytes(".gitconfig"))
                self.assertEqual(self.binding_files(), [])
                self.assertEqual(self.sb.read(".config/tarn/git/allowed_signers"), "")
                self.assertRun(self.sb.run("git", "profile", "bindings"), out="No directory is bound to a profile.\n")

    def test_unbinding_one_keeps_the_other(self):
        self.assertRun(self.sb.run("git", "profile", "bind", "work", "d", "-p", "github", "--sign"))
        self.assertRun(self.sb.run("git", "profile", "bind", "personal", "e", "--sign"))
        self.assertRun(self.sb.run("git", "profile", "unbind", self.sb.path("d") + "/"))
        self.assertEqual(self.identity(self.repo("d/r")), ("", ""))
        self.assertEqual(self.identity(self.repo("e/r")), ("Annie", "annie@home.example"))
        signers = self.sb.read(".config/tarn/git/allowed_signers")
        self.assertEqual(signers.count("\n"), 1)
        self.assertTrue(signers.startswith("annie@home.example "), signers)

    def test_allowed_signers_keeps_the_lines_of_others(self):
        mine = "me@example ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIMine my own"
        self.sb.write(".config/tarn/git/allowed_signers", mine)  # no final line feed
        self.assertRun(self.sb.run("git", "profile", "bind", "personal", "d", "--sign"))
        lines = self.sb.read(".config/tarn/git/allowed_signers").split("\n")
        self.assertEqual(lines[0], mine)
        self.assertTrue(lines[1].startswith('annie@home.example namespaces="git" ssh-ed25519 '), lines)
        self.assertEqual(lines[2:], [""])
        self.assertRun(self.sb.run("git", "profile", "unbind", "d"))
        self.assertEqual(self.sb.read(".config/tarn/git/allowed_signers"), mine + "\n")

    def test_a_directory_never_bound(self):
        self.sb.write(".gitconfig", "[user]\n\tname = Me\n")
        r = self.sb.run("git", "profile", "unbind", "nowhere")
        self.assertRun(r, out="", err=f"No binding for {self.sb.path('nowhere')}\n", code=1)
        self.assertEqual(self.global_bytes(), b"[user]\n\tname = Me\n")
        self.assertFalse(os.path.exists(self.sb.path(".config")))

    def test_a_binding_whose_include_was_removed_by_hand(self):
        self.assertRun(self.sb.run("git", "profile", "bind", "personal", "d"))
        self.sb.git("config", "--global", "--remove-section", f"includeIf.gitdir:{self.sb.path('d')}/")
        self.assertRun(self.sb.run("git", "profile", "bindings"), out=(
            "Bound directories:\n"
            f"- {self.sb.path('d')}: profile personal, provider github (not included by the global git "
            "configuration)\n"))
        self.assertRun(self.sb.run("git", "profile", "unbind", "d"))
        self.assertEqual(self.binding_files(), [])


class Help(BindCase):
    def test_help_in_both_languages(self):
        cases = [
            ("en_US.UTF-8", "Use a profile's identity in every repository under a directory.\n",
             "  -p, --provider string   Provider whose identity is bound (needed when the profile has several)\n"
             "      --remote string     Bind the repositories whose remote URL matches this pattern "
             "(git@host:owner/**, ssh://git@host/owner/** or https://host/owner/**) instead of a directory\n"
             "      --sign              Sign commits and tags with the provider's SSH key\n"),
            ("ko_KR.UTF-8", "디렉터리 아래의 모든 저장소에서 프로필의 Git 사용자 정보를 사용한다.\n",
             "  -p, --provider string   연결할 제공자 (프로필에 제공자가 여럿이면 필수)\n"
             "      --remote string     디렉터리 대신 원격 URL이 이 패턴과 맞는 저장소를 연결 "
             "(git@host:owner/**, ssh://git@host/owner/** 또는 https://host/owner/**)\n"
             "      --sign              커밋과 태그를 제공자의 SSH 키로 서명\n"),
        ]
        for lang, first, flags in cases:
            with self.subTest(lang):
                r = self.sb.run("git", "profile", "bind", "--help", lang=lang)
                self.assertRun(r, err="")
                self.assertTrue(r.out.startswith(first), r.out)
                self.assertIn("  tarn git profile bind <profile> [dir] [flags]\n", r.out)
                self.assertIn(flags, r.out)
        r = self.sb.run("git", "profile", "bind", "work")
        self.assertRun(r, code=1)
        self.assertRun(r, code=1, out="", err="Name a directory or give --remote <pattern>: one of the two\n")

    def test_messages_in_korean(self):
        r = self.sb.run("git", "profile", "bind", "work", "d", lang="ko_KR.UTF-8")
        self.assertRun(r, out="", code=1,
                       err="'work' 프로필에 제공자가 여럿 있습니다 (github, gitlab): -p로 하나를 고르세요\n")
        r = self.sb.run("git", "profile", "bind", "personal", "d", lang="ko_KR.UTF-8")
        self.assertRun(r, out=f"'personal' 프로필(github)을 {self.sb.path('d')}에 연결했습니다\n")
        r = self.sb.run("git", "profile", "bindings", lang="ko_KR.UTF-8")
        self.assertRun(r, out=f"연결된 디렉터리:\n- {self.sb.path('d')}: 프로필 personal, 제공자 github\n")


if __name__ == "__main__":
    harness.main()
