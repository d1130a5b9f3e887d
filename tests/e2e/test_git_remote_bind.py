"""Bindings by remote, `git profile current` and the commit and push guard, with the real git and ssh."""
import json
import os
import shutil
import stat
import subprocess

import harness
from test_git_bind import make_key

FOLDER = "secret/tarn-cli/git"
ACME = "git@github.com:acme/**"


class RemoteCase(harness.TarnTestCase):
    @classmethod
    def setUpClass(cls):
        work_key, work_pub = make_key("ann@laptop")
        gitlab_key, gitlab_pub = make_key("gl")
        home_key, home_pub = make_key("me")
        cls.WORK = {"user_name": "Ann Lee", "user_email": "ann@work.example", "ssh_host": "gh-work",
                    "ssh_hostname": "github.com", "ssh_private_key": work_key, "ssh_public_key": work_pub}
        cls.WORK_GITLAB = {"user_name": "Ann L.", "user_email": "ann@gitlab.example", "ssh_host": "gl-work",
                           "ssh_hostname": "gitlab.com", "ssh_private_key": gitlab_key, "ssh_public_key": gitlab_pub}
        cls.PERSONAL = {"user_name": "Annie", "user_email": "annie@home.example", "ssh_host": "gh-home",
                        "ssh_hostname": "github.com", "ssh_private_key": home_key, "ssh_public_key": home_pub}

    def setUp(self):
        # The real ssh: `current` reads `ssh -G`.
        self.sb = harness.Sandbox(standins=("vault", "gh"))
        self.addCleanup(self.sb.close)
        self.sb.vault_login()
        self.sb.vault_seed(f"{FOLDER}/work/github", self.WORK)
        self.sb.vault_seed(f"{FOLDER}/work/gitlab", self.WORK_GITLAB)
        self.sb.vault_seed(f"{FOLDER}/personal/github", self.PERSONAL)

    def git_at(self, where, *args, check=True, env=None):
        proc = subprocess.run(["git", *args], cwd=where, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                              env=self.sb.env(extra=env))
        if check:
            self.assertEqual(proc.returncode, 0, proc)
        return proc

    def clone(self, rel, url, bare=False):
        """A repository at rel (under the sandbox root, outside HOME's bound folders) with origin url."""
        path = os.path.join(self.sb.root, "clones", rel)
        os.makedirs(path, exist_ok=True)
        self.git_at(path, "init", "-q", *(["--bare"] if bare else []))
        self.git_at(path, "remote", "add", "origin", url)
        return path

    def identity(self, where):
        return tuple(self.git_at(where, "config", key, check=False).stdout.strip()
                     for key in ("user.name", "user.email"))

    def bind(self, *args):
        r = self.sb.run("git", "profile", "bind", *args)
        self.assertRun(r, err="")
        return r

    def key(self, profile, provider="github"):
        return self.sb.path(".ssh", f"tarn_{profile}_{provider}")

    def binding_files(self):
        d = self.sb.path(".config/tarn/git")
        return sorted(n for n in os.listdir(d) if n.startswith("binding-")) if os.path.isdir(d) else []

    def global_includes(self):
        """The conditions of the global configuration's includes, in the file's order."""
        out = self.sb.git("config", "--global", "--name-only", "--get-regexp", r"^includeif\.")
        return [line[len("includeif."):-len(".path")] for line in out.splitlines()]


class BindByRemote(RemoteCase):
    def test_clones_anywhere_in_any_form_of_the_host_and_owner(self):
        r = self.bind("work", "--remote", ACME, "-p", "github")
        self.assertEqual(r.out, f"Bound profile 'work' (github) to the repositories whose remote matches {ACME}\n")
        work = ("Ann Lee", "ann@work.example")
        cases = [
            ("one", "git@github.com:acme/api.git", work),
            ("deep/in/two", "ssh://git@github.com/acme/api", work),
            ("three", "https://github.com/acme/web.git", work),
            ("four", "https://ann@github.com/acme/tools/cli", work),
            ("five", "git@gh-work:acme/lib.git", work),  # the profile's own alias of the host
            ("six", "git@github.com:acme-other/x.git", ("", "")),
            ("seven", "https://gitlab.com/acme/x.git", ("", "")),
            ("eight", "git@github.com:other/acme/x.git", ("", "")),
        ]
        for rel, url, want in cases:
            with self.subTest(url=url):
                repo = self.clone(rel, url)
                self.assertEqual(self.identity(repo), want)
                command = self.git_at(repo, "config", "core.sshCommand", check=False).stdout
                self.assertEqual(command, f"ssh -i '{self.key('work')}' -o IdentitiesOnly=yes\n" if want[0] else "")
        # Everything the profile needs is written as a directory binding writes it.
        self.assertEqual(self.sb.read(".ssh/tarn_work_github"), self.WORK["ssh_private_key"])
        self.assertIn("Host gh-work\n", self.sb.read(".ssh/config"))
        self.assertEqual(self.sb.git("config", "--global", "--get", "user.email"), "")
        self.assertRun(self.sb.run("git", "profile", "bindings"), err="", out=(
            f"Bound remotes:\n- {ACME}: profile work, provider github\n"))
        r = self.sb.run("git", "profile", "bindings", "--json")
        self.assertRun(r, err="")
        self.assertEqual(json.loads(r.out), {"bindings": [{
            "kind": "remote", "remote": ACME,
            "urls": ["git@github.com:acme/**", "ssh://git@github.com/acme/**", "https://github.com/acme/**",
                     "https://*@github.com/acme/**", "git@gh-work:acme/**", "ssh://git@gh-work/acme/**"],
            "profile": "work", "provider": "github", "sign": False, "guard": False, "active": True}]})

    def test_signing_by_remote(self):
        r = self.bind("work", "--remote", "https://github.com/acme/**", "-p", "github", "--sign")
        self.assertEqual(r.out, "Bound profile 'work' (github) to the repositories whose remote matches "
                                "https://github.com/acme/**; commits and tags made there are signed\n")
        repo = self.clone("signed", "git@github.com:acme/api.git")
        self.git_at(repo, "commit", "-q", "--allow-empty", "-m", "first")
        log = self.git_at(repo, "log", "--show-signature", "-1").stdout
        self.assertIn('Good "git" signature for ann@work.example with ED25519 key', log)

    def test_a_repository_both_bindings_match_follows_the_remote_binding(self):
        self.bind("personal", "src")
        self.bind("work", "--remote", "https://github.com/acme/**", "-p", "github")
        # A directory bound after the remote: its include still goes before the remote's.
        self.bind("personal", "other")
        repos = {}
        for rel, url in [("src/acme-api", "git@github.com:acme/api.git"), ("src/mine", "git@github.com:annie/x"),
                         ("other/acme", "https://github.com/acme/web"), ("other/plain", "/srv/x.git")]:
            path = self.sb.path(rel)
            os.makedirs(path)
            self.git_at(path, "init", "-q")
            self.git_at(path, "remote", "add", "origin", url)
            repos[rel] = path
        work, personal = ("Ann Lee", "ann@work.example"), ("Annie", "annie@home.example")
        want = {"src/acme-api": work, "src/mine": personal, "other/acme": work, "other/plain": personal}
        for rel, who in want.items():
            with self.subTest(repo=rel):
                self.assertEqual(self.identity(repos[rel]), who)
        conditions = self.global_includes()
        kinds = [c.split(":")[0] for c in conditions]
        self.assertEqual(kinds, ["gitdir", "gitdir"] + ["hasconfig"] * 6, conditions)
        # A write of the global identity keeps the order.
        self.assertRun(self.sb.run("git", "profile", "set", "personal"))
        self.assertEqual([c.split(":")[0] for c in self.global_includes()], kinds)
        self.assertEqual(self.identity(repos["other/acme"]), work)
        self.assertRun(self.sb.run("git", "profile", "bindings"), err="", out=(
            "Bound directories:\n"
            f"- {self.sb.path('other')}: profile personal, provider github\n"
            f"- {self.sb.path('src')}: profile personal, provider github\n"
            "Bound remotes:\n"
            "- https://github.com/acme/**: profile work, provider github\n"))
        # Unbound by another form of the same host and owner.
        r = self.sb.run("git", "profile", "unbind", "--remote", "ssh://git@github.com/acme/**")
        self.assertRun(r, err="", out="Removed the binding of ssh://git@github.com/acme/**\n")
        self.assertEqual(self.identity(repos["src/acme-api"]), personal)
        self.assertEqual([c.split(":")[0] for c in self.global_includes()], ["gitdir", "gitdir"])
        self.assertEqual(len(self.binding_files()), 2)
        r = self.sb.run("git", "profile", "unbind", "--remote", "ssh://git@github.com/acme/**")
        self.assertRun(r, out="", err="No binding for ssh://git@github.com/acme/**\n", code=1)

    def test_binding_the_same_owner_again_in_another_form_replaces_it(self):
        self.bind("work", "--remote", ACME, "-p", "github")
        self.bind("personal", "--remote", "https://github.com/acme/**")
        self.assertEqual(len(self.binding_files()), 1)
        repo = self.clone("r", "ssh://git@github.com/acme/api")
        self.assertEqual(self.identity(repo), ("Annie", "annie@home.example"))
        # The work alias no longer leads to this binding; the personal one does.
        self.assertNotIn("hasconfig:remote.*.url:git@gh-work:acme/**", self.global_includes())
        self.assertIn("hasconfig:remote.*.url:git@gh-home:acme/**", self.global_includes())

    def test_remote_urls_with_odd_characters(self):
        odd = "git@github.com:acme/it's a \"repo\" #1;$(x).git"
        self.bind("personal", "--remote", odd)
        self.bind("work", "--remote", "https://github.com/team one/**", "-p", "github")
        cases = [
            (odd, ("Annie", "annie@home.example")),
            ("https://github.com/acme/it's a \"repo\" #1;$(x).git", ("Annie", "annie@home.example")),
            ("git@github.com:acme/it's a repo #1;$(x).git", ("", "")),
            ("https://github.com/team one/a b.git", ("Ann Lee", "ann@work.example")),
            ("https://github.com/team/one/a.git", ("", "")),
        ]
        for i, (url, want) in enumerate(cases):
            with self.subTest(url=url):
                self.assertEqual(self.identity(self.clone(f"odd{i}", url)), want)
        self.assertRun(self.sb.run("git", "profile", "unbind", "--remote", odd), err="",
                       out=f"Removed the binding of {odd}\n")
        self.assertEqual(self.identity(self.clone("odd-after", odd)), ("", ""))

    def test_refusals_write_nothing(self):
        cases = [
            (["work"], "Name a directory or give --remote <pattern>: one of the two\n"),
            (["work", "d", "--remote", ACME], "Name a directory or give --remote <pattern>: one of the two\n"),
            (["work", "--remote", "acme/**"], 'invalid remote pattern "acme/**": expected git@host:owner/**, '
                                             "ssh://git@host/owner/** or https://host/owner/**\n"),
            (["work", "--remote", "https://github.com"], 'invalid remote pattern "https://github.com": '
                                                        "names no path after the host\n"),
            (["work", "--remote", "git@github.com:a\x1bb/**"], 'invalid remote pattern "git@github.com:a\\x1bb/**": '
                                                              "must not contain a control character\n"),
        ]
        for args, err in cases:
            with self.subTest(args=args):
                self.assertRun(self.sb.run("git", "profile", "bind", *args), out="", err=err, code=1)
        r = self.sb.run("git", "profile", "unbind")
        self.assertRun(r, out="", err="Name a directory or give --remote <pattern>: one of the two\n", code=1)
        self.assertFalse(os.path.exists(self.sb.path(".gitconfig")))
        self.assertFalse(os.path.exists(self.sb.path(".config")))
        self.assertFalse(os.path.exists(self.sb.path(".ssh")))

    def test_an_older_git_is_refused_clearly(self):
        real = self.sb.git("--exec-path")  # any run proves the real git is there
        self.assertTrue(real)
        fake = os.path.join(self.sb.root, "old-git")
        with open(fake, "w") as f:
            f.write("#!/bin/sh\n"
                    'if [ "$1" = "--version" ]; then echo "git version 2.35.8"; exit 0; fi\n'
                    f'exec {os.path.realpath(subprocess.run(["sh", "-c", "command -v git"], capture_output=True, text=True).stdout.strip())} "$@"\n')
        os.chmod(fake, 0o755)
        self.sb.link("git", fake)
        r = self.sb.run("git", "profile", "bind", "work", "--remote", ACME, "-p", "github")
        self.assertRun(r, out="", code=1, err='Binding by remote needs git 2.36 or later '
                                             '(includeIf "hasconfig:remote.*.url:"); this is git version 2.35.8\n')
        self.assertFalse(os.path.exists(self.sb.path(".ssh")))
        self.assertFalse(os.path.exists(self.sb.path(".gitconfig")))


class Current(RemoteCase):
    def current(self, cwd, *args, env=None, code=0):
        r = self.sb.run("git", "profile", "current", *args, cwd=cwd, env=env)
        self.assertEqual(r.code, code, r)
        return r

    def test_in_a_repository_bound_by_remote(self):
        self.bind("work", "--remote", ACME, "-p", "github")
        file = self.sb.path(".config/tarn/git", self.binding_files()[0])
        repo = self.clone("api", "https://github.com/acme/api.git")
        r = self.current(repo)
        self.assertRun(r, err="", out=(
            f"Name:     Ann Lee (global, file:{file})\n"
            f"E-mail:   ann@work.example (global, file:{file})\n"
            f"Profile:  remote {ACME} bound to profile 'work' (github), {file}\n"
            "Remote:   origin https://github.com/acme/api.git (host github.com)\n"
            f"SSH key:  {self.key('work')} (core.sshCommand)\n"
            "Signing:  commits are not signed\n"
            "Guard:    off\n"))
        # The same in a bare repository.
        bare = self.clone("api.git", "git@github.com:acme/api.git", bare=True)
        r = self.current(bare, "--json")
        doc = json.loads(r.out)
        self.assertEqual(doc["email"], {"value": "ann@work.example", "scope": "global", "origin": f"file:{file}"})
        self.assertEqual(doc["binding"], {"kind": "remote", "profile": "work", "provider": "github",
                                          "remote": ACME, "file": file})
        self.assertEqual(doc["remote"], {"name": "origin", "url": "git@github.com:acme/api.git",
                                         "host": "github.com"})
        self.assertEqual(doc["ssh_key"], {"path": self.key("work"), "source": "core.sshCommand"})
        self.assertEqual((doc["warnings"], doc["agree"]), ([], True))

    def test_an_email_set_over_the_binding_is_a_warning(self):
        self.bind("work", "--remote", ACME, "-p", "github")
        repo = self.clone("api", "git@github.com:acme/api.git")
        r = self.current(repo, env={"GIT_AUTHOR_EMAIL": "me@elsewhere.example"}, code=1)
        self.assertIn("E-mail:   me@elsewhere.example (env, GIT_AUTHOR_EMAIL)\n", r.out)
        self.assertEqual(r.err, "Warning: git commits as me@elsewhere.example, not as profile 'work''s e-mail "
                                "ann@work.example\n")
        self.git_at(repo, "config", "user.email", "local@x.example")
        r = self.current(repo, code=1)
        self.assertIn("E-mail:   local@x.example (local, file:.git/config)\n", r.out)
        self.assertIn("Profile:  remote git@github.com:acme/** bound to profile 'work'", r.out)

    def test_a_remote_on_another_host_and_another_profiles_key(self):
        self.bind("work", "w", "-p", "github")
        self.bind("work", "--remote", "git@gl-work:nothing/**", "-p", "gitlab")  # writes the gl-work block
        self.assertRun(self.sb.run("git", "profile", "unbind", "--remote", "git@gl-work:nothing/**"))
        path = self.sb.path("w/r")
        os.makedirs(path)
        self.git_at(path, "init", "-q")
        self.git_at(path, "remote", "add", "origin", "git@gl-work:acme/x.git")
        r = self.current(path, code=1)
        self.assertEqual(r.err, "Warning: the remote git@gl-work:acme/x.git is on host gl-work, not on profile "
                                "'work''s host (gh-work, github.com)\n")
        # The profile last applied, and a remote through another profile's alias: ssh -G offers its key.
        self.assertRun(self.sb.run("git", "profile", "set", "personal"))
        elsewhere = self.clone("x", "git@gl-work:acme/x.git")
        r = self.current(elsewhere, code=1)
        record = self.sb.path(".tarn/git-identity")
        self.assertIn(f"Profile:  'personal' (github), last applied to the global identity, {record}\n", r.out)
        self.assertIn(f"SSH key:  {self.key('work', 'gitlab')} (ssh -G gl-work)\n", r.out)
        self.assertEqual(r.err, (
            "Warning: the remote git@gl-work:acme/x.git is on host gl-work, not on profile 'personal''s host "
            "(gh-home, github.com)\n"
            f"Warning: ssh offers {self.key('work', 'gitlab')}, not profile 'personal''s key "
            f"{self.key('personal')}\n"))

    def test_outside_any_repository(self):
        r = self.current(self.sb.root)
        self.assertRun(r, err="", out=(
            "Name:     not set\nE-mail:   not set\n"
            "Profile:  none (no tarn binding or applied profile here)\n"
            "Remote:   none\nSSH key:  none found (ssh offers the agent's keys only)\n"
            "Signing:  commits are not signed\nGuard:    off\n"))
        self.assertRun(self.sb.run("git", "profile", "set", "personal"))
        r = self.current(self.sb.root)
        gc = self.sb.path(".gitconfig")
        self.assertIn(f"Name:     Annie (global, file:{gc})\nE-mail:   annie@home.example (global, file:{gc})\n", r.out)
        self.assertEqual(r.err, "")

    def test_text_from_outside_is_shown_inert(self):
        self.bind("work", "--remote", ACME, "-p", "github")
        repo = self.clone("api", "git@github.com:acme/api\x1b[2J.git")
        r = self.current(repo, env={"GIT_AUTHOR_NAME": "Evil\x1b]0;x\x07"})
        self.assertIn("Name:     Evil?]0;x? (env, GIT_AUTHOR_NAME)\n", r.out)
        self.assertIn("Remote:   origin git@github.com:acme/api?[2J.git (host github.com)\n", r.out)
        self.assertNotIn("\x1b", r.out + r.err)


class Guard(RemoteCase):
    def setUp(self):
        super().setUp()
        r = self.bind("work", "--remote", ACME, "-p", "github", "--guard")
        self.assertEqual(r.out, (
            f"Bound profile 'work' (github) to the repositories whose remote matches {ACME}\n"
            "Commits by another author and pushes to another host are refused there "
            "('git commit --no-verify', 'git push --no-verify' skip the check)\n"))
        self.repo = self.clone("api", "git@github.com:acme/api.git")
        self.marks = os.path.join(self.sb.root, "marks")

    def own_hook(self, name, hooks_dir=None):
        """A hook of the repository's own that notes its arguments and stdin."""
        d = hooks_dir or os.path.join(self.repo, ".git", "hooks")
        os.makedirs(d, exist_ok=True)
        path = os.path.join(d, name)
        with open(path, "w") as f:
            f.write(f'#!/bin/sh\necho "{name} $*" >> {self.marks}\ncat >> {self.marks}.stdin\n')
        os.chmod(path, 0o755)

    def noted(self):
        if not os.path.exists(self.marks):
            return []
        with open(self.marks) as f:
            return f.read().splitlines()

    def test_commits_by_another_author_are_refused(self):
        self.own_hook("pre-commit")
        self.own_hook("post-commit")
        self.git_at(self.repo, "commit", "-q", "--allow-empty", "-m", "ok")
        self.assertEqual(self.noted(), ["pre-commit ", "post-commit "])
        refused = "tarn: commit refused: the author is {}, but profile 'work' here is Ann Lee <ann@work.example>; " \
                  "'git commit --no-verify' commits anyway\n"
        cases = [
            (["-c", "user.email=ann@personal.example"], None, "Ann Lee <ann@personal.example>"),
            (["-c", "user.name=Someone Else"], None, "Someone Else <ann@work.example>"),
            ([], {"GIT_AUTHOR_EMAIL": "bot@ci.example"}, "Ann Lee <bot@ci.example>"),
            ([], {"GIT_AUTHOR_NAME": "Bot", "GIT_AUTHOR_EMAIL": "bot@ci.example"}, "Bot <bot@ci.example>"),
        ]
        for opts, env, author in cases:
            with self.subTest(author=author):
                p = self.git_at(self.repo, *opts, "commit", "-q", "--allow-empty", "-m", "no", check=False, env=env)
                self.assertEqual((p.returncode, p.stderr), (1, refused.format(author)))
        self.assertEqual(self.git_at(self.repo, "rev-list", "--count", "HEAD").stdout, "1\n")
        # The way past it.
        self.git_at(self.repo, "-c", "user.email=ann@personal.example", "commit", "-q", "--no-verify",
                    "--allow-empty", "-m", "past")
        self.assertEqual(self.git_at(self.repo, "rev-list", "--count", "HEAD").stdout, "2\n")
        # The e-mail compares without regard to case.
        self.git_at(self.repo, "-c", "user.email=Ann@Work.Example", "commit", "-q", "--allow-empty", "-m", "case")

    def test_merge_commits_by_another_author_are_refused(self):
        self.own_hook("pre-merge-commit")
        self.git_at(self.repo, "commit", "-q", "--allow-empty", "-m", "base")
        self.git_at(self.repo, "checkout", "-q", "-b", "topic")
        self.git_at(self.repo, "commit", "-q", "--allow-empty", "-m", "topic")
        self.git_at(self.repo, "checkout", "-q", "-")
        self.git_at(self.repo, "commit", "-q", "--allow-empty", "-m", "main")
        p = self.git_at(self.repo, "-c", "user.email=ann@personal.example", "merge", "-q", "--no-ff", "topic",
                        "-m", "merge", check=False)
        self.assertEqual(p.returncode, 1, p)
        self.assertTrue(p.stderr.startswith(
            "tarn: merge refused: the author is Ann Lee <ann@personal.example>, but profile 'work' here is "
            "Ann Lee <ann@work.example>; 'git merge --no-verify' merges anyway\n"), p.stderr)
        self.assertEqual(self.noted(), [])
        self.git_at(self.repo, "merge", "--abort")
        # The profile's own merge goes through, and the repository's own hook runs after the check.
        self.git_at(self.repo, "merge", "-q", "--no-ff", "topic", "-m", "merge")
        self.assertEqual(self.noted(), ["pre-merge-commit "])
        self.assertEqual(self.git_at(self.repo, "log", "-1", "--format=%ae %s").stdout, "ann@work.example merge\n")

    def test_hooks_naming_a_tarn_no_longer_there_refuse_clearly(self):
        moved = os.path.join(self.sb.root, "old-place", "tarn")
        os.makedirs(os.path.dirname(moved))
        shutil.copy(harness.TARN, moved)
        r = subprocess.run([moved, "git", "profile", "bind", "work", "--remote", ACME, "-p", "github", "--guard"],
                           capture_output=True, text=True, stdin=subprocess.DEVNULL, env=self.sb.env(), cwd=self.sb.home)
        self.assertEqual(r.returncode, 0, r)
        os.remove(moved)
        for lang, want in [
            ("C.UTF-8", f"tarn: the guard cannot check: {moved} is not there any more; bind again with the tarn you "
                        "use ('tarn doctor' names the command), or '--no-verify' skips the check\n"),
            ("ko_KR.UTF-8", f"tarn: 검사할 수 없습니다: {moved}이(가) 더 이상 없습니다. 지금 쓰는 tarn으로 다시 "
                            "연결하거나('tarn doctor'가 명령을 알려 줍니다) '--no-verify'로 검사를 건너뛰세요\n"),
        ]:
            with self.subTest(lang=lang):
                p = self.git_at(self.repo, "commit", "-q", "--allow-empty", "-m", "x", check=False,
                                env={"LANG": lang})
                self.assertEqual((p.returncode, p.stderr), (1, want))
        self.assertEqual(self.git_at(self.repo, "rev-list", "--all").stdout, "")
        self.git_at(self.repo, "commit", "-q", "--no-verify", "--allow-empty", "-m", "past")
        # Binding again with the tarn in use puts the guard back.
        self.bind("work", "--remote", ACME, "-p", "github", "--guard")
        p = self.git_at(self.repo, "-c", "user.email=x@y.example", "commit", "-q", "--allow-empty", "-m", "x",
                        check=False)
        self.assertTrue(p.stderr.startswith("tarn: commit refused:"), p.stderr)

    def test_a_failing_own_hook_still_stops_the_commit(self):
        path = os.path.join(self.repo, ".git", "hooks", "pre-commit")
        with open(path, "w") as f:
            f.write("#!/bin/sh\necho 'lint failed' >&2\nexit 3\n")
        os.chmod(path, 0o755)
        p = self.git_at(self.repo, "commit", "-q", "--allow-empty", "-m", "x", check=False)
        self.assertEqual((p.returncode, p.stderr), (1, "lint failed\n"))
        # A hook that is not executable is not run, as git would not run it.
        os.chmod(path, 0o644)
        self.git_at(self.repo, "commit", "-q", "--allow-empty", "-m", "x")

    def test_pushes_to_another_host_are_refused(self):
        self.own_hook("pre-push")
        bare_gh = os.path.join(self.sb.root, "bare-gh.git")
        bare_gl = os.path.join(self.sb.root, "bare-gl.git")
        for b in (bare_gh, bare_gl):
            subprocess.run(["git", "init", "-q", "--bare", b], check=True)
        # Both remotes reach local bare repositories: git rewrites the names the remotes are given.
        self.git_at(self.repo, "config", f"url.{bare_gh}.insteadOf", "git@github.com:acme/api.git")
        self.git_at(self.repo, "config", f"url.{bare_gl}.insteadOf", "git@gl-work:acme/api.git")
        self.git_at(self.repo, "remote", "add", "other", "git@gl-work:acme/api.git")
        self.git_at(self.repo, "commit", "-q", "--allow-empty", "-m", "one")
        self.git_at(self.repo, "push", "-q", "origin", "HEAD:refs/heads/main")
        self.assertEqual(self.noted(), [f"pre-push origin {bare_gh}"])
        with open(self.marks + ".stdin") as f:
            self.assertRegex(f.read(), r"^HEAD [0-9a-f]{40} refs/heads/main 0{40}\n$")
        p = self.git_at(self.repo, "push", "-q", "other", "HEAD:refs/heads/main", check=False)
        self.assertEqual(p.returncode, 1, p)
        self.assertTrue(p.stderr.startswith(
            "tarn: push refused: git@gl-work:acme/api.git is on host gl-work, but profile 'work' here pushes to "
            "gh-work, github.com; 'git push --no-verify' pushes anyway\n"), p.stderr)
        self.assertEqual(self.git_at(bare_gl, "branch", "--list").stdout, "")
        self.git_at(self.repo, "push", "-q", "--no-verify", "other", "HEAD:refs/heads/main")
        self.assertEqual(self.git_at(bare_gl, "branch", "--list").stdout, "  main\n")
        # A push to a plain local path has no host to judge.
        self.git_at(self.repo, "push", "-q", bare_gl, "HEAD:refs/heads/local")

    def test_the_users_own_global_hooks_path_still_runs(self):
        # A dotfiles configuration with its own hooks folder, set before tarn's includes.
        own = self.sb.path("dotfiles", "hooks")
        with open(self.sb.path(".gitconfig")) as f:
            rest = f.read()
        with open(self.sb.path(".gitconfig"), "w") as f:
            f.write("[core]\n\thooksPath = ~/dotfiles/hooks\n" + rest)
        self.own_hook("pre-commit", hooks_dir=own)
        self.own_hook("post-commit", hooks_dir=own)
        # git would not run the repository's .git/hooks: the user's folder is the hooks folder.
        unused = os.path.join(self.repo, ".git", "hooks", "post-commit")
        with open(unused, "w") as f:
            f.write(f"#!/bin/sh\necho unused >> {self.marks}\n")
        os.chmod(unused, 0o755)
        self.git_at(self.repo, "commit", "-q", "--allow-empty", "-m", "ok")
        self.assertEqual(self.noted(), ["pre-commit ", "post-commit "])
        # The guard still checks first.
        p = self.git_at(self.repo, "-c", "user.email=x@y.example", "commit", "-q", "--allow-empty", "-m", "no",
                        check=False)
        self.assertEqual(p.returncode, 1, p)
        self.assertTrue(p.stderr.startswith("tarn: commit refused:"), p.stderr)
        self.assertEqual(len(self.noted()), 2)

    def test_a_repository_with_its_own_hooks_path_keeps_it(self):
        own = os.path.join(self.sb.root, "own-hooks")
        self.own_hook("pre-commit", hooks_dir=own)
        self.git_at(self.repo, "config", "core.hooksPath", own)
        self.git_at(self.repo, "-c", "user.email=other@x.example", "commit", "-q", "--allow-empty", "-m", "mine")
        self.assertEqual(self.noted(), ["pre-commit "])
        r = self.sb.run("git", "profile", "current", cwd=self.repo, code=None) if False else \
            self.sb.run("git", "profile", "current", cwd=self.repo)
        self.assertIn(f"Guard:    not run: core.hooksPath is {own} (local, file:.git/config), not the binding's\n",
                      r.out)
        self.assertEqual(r.code, 0, r)
        # Doctor says so for a guarded directory binding.
        self.bind("personal", "g", "--guard")
        mine = self.sb.path("g", "mine")
        os.makedirs(mine)
        self.git_at(mine, "init", "-q")
        self.git_at(mine, "config", "core.hooksPath", own)
        r = self.sb.run("doctor")
        self.assertIn(f"[warn] git_bindings: {mine} sets its own core.hooksPath ({own}): the guard of the binding "
                      f"of {self.sb.path('g')} does not run there\n", r.out)

    def test_the_hooks_folder(self):
        hooks = self.sb.path(".config/tarn/git/hooks")
        names = sorted(os.listdir(hooks))
        self.assertIn("pre-commit", names)
        self.assertIn("commit-msg", names)
        self.assertNotIn("push-to-checkout", names)
        tarn = os.path.realpath(harness.TARN)
        for name in names:
            with self.subTest(hook=name):
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(hooks, name)).st_mode), 0o755)
        with open(os.path.join(hooks, "pre-push")) as f:
            self.assertIn(f"exec '{tarn}' git guard pre-push \"$@\"\n", f.read())
        # Every other hook runs the repository's own: a commit-msg hook still sees the message file.
        self.own_hook("commit-msg")
        self.git_at(self.repo, "commit", "-q", "--allow-empty", "-m", "msg")
        self.assertEqual(self.noted(), ["commit-msg .git/COMMIT_EDITMSG"])
        r = self.sb.run("git", "profile", "current", cwd=self.repo)
        self.assertIn("Guard:    on (commits and pushes are checked against the profile)\n", r.out)
        # A hook that no longer runs this tarn is found by doctor.
        with open(os.path.join(hooks, "pre-commit"), "w") as f:
            f.write("#!/bin/sh\nexec /old/place/tarn git guard pre-commit \"$@\"\n")
        r = self.sb.run("doctor")
        self.assertIn(f"[fail] git_bindings: the guard's hooks: {hooks}/pre-commit does not run {tarn}\n", r.out)
        self.assertIn(f"fix: tarn git profile bind work --remote '{ACME}' --provider github --guard\n", r.out)
        self.bind("work", "--remote", ACME, "-p", "github", "--guard")
        r = self.sb.run("doctor")
        self.assertIn("[ok] git_bindings: 1 binding, in place\n", r.out)
        # The folder goes with the last guarded binding, not before.
        self.bind("personal", "g", "--guard")
        self.assertRun(self.sb.run("git", "profile", "unbind", "--remote", ACME))
        self.assertTrue(os.path.isdir(hooks))
        self.assertRun(self.sb.run("git", "profile", "unbind", "g"))
        self.assertFalse(os.path.exists(hooks))
        self.git_at(self.repo, "-c", "user.name=Any", "-c", "user.email=any@x.example", "commit", "-q",
                    "--allow-empty", "-m", "unguarded")


if __name__ == "__main__":
    harness.main()
