"""The global git identity around bindings: whose identity sync push writes, where it is read from, and that
every write keeps each binding's include in force at every moment (interrupted or side by side), with real git."""
import os
import signal
import subprocess
import sys
import time

import harness
from test_git_bind import BindCase

FOLDER = "secret/tarn-cli/git"
REAL_GIT = subprocess.run(["sh", "-c", "command -v git"], capture_output=True, text=True).stdout.strip()

# A git that runs the real one, then, while GIT_PAUSE_DIR is set, writes "wait-<n>" there (n counts the calls
# from 1) and waits until "go-<n>" exists: each step of the run that calls it can be looked at, or interrupted.
PAUSING_GIT = f"""#!{sys.executable}
import os, subprocess, sys, time
code = subprocess.run([{REAL_GIT!r}] + sys.argv[1:]).returncode
d = os.environ.get("GIT_PAUSE_DIR")
if d:
    n = 1
    while True:
        try:
            os.close(os.open(os.path.join(d, "call-%d" % n), os.O_CREAT | os.O_EXCL | os.O_WRONLY))
            break
        except FileExistsError:
            n += 1
    open(os.path.join(d, "wait-%d" % n), "w").close()
    while not os.path.exists(os.path.join(d, "go-%d" % n)):
        time.sleep(0.01)
sys.exit(code)
"""


class IdentityCase(BindCase):
    def real_git(self, where, *args):
        env = self.sb.env(extra={"PATH": os.environ.get("PATH", "/usr/bin:/bin")})
        return subprocess.run([REAL_GIT, *args], cwd=where, capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, env=env)

    def effective(self, where):
        return tuple(self.real_git(where, "config", key).stdout.strip() for key in ("user.name", "user.email"))

    def start(self, *args, pause_dir=None, cwd=None):
        env = self.sb.env(extra={"GIT_PAUSE_DIR": pause_dir} if pause_dir else None)
        return subprocess.Popen([harness.TARN, *args], cwd=cwd or self.sb.home, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)

    def pausing_git(self):
        path = os.path.join(self.sb.root, "pausing-git")
        with open(path, "w") as f:
            f.write(PAUSING_GIT)
        os.chmod(path, 0o755)
        self.sb.link("git", path)

    def wait_for(self, proc, marker):
        """Waits until `marker` exists (True) or proc has ended (False)."""
        while not os.path.exists(marker):
            if proc.poll() is not None:
                return os.path.exists(marker)
            time.sleep(0.01)
        return True


class PushWritesEachProvidersOwnIdentity(IdentityCase):
    def pushed(self):
        kv = self.sb.vault_kv()
        return {p: (kv[f"{FOLDER}/work/{p}"]["user_name"], kv[f"{FOLDER}/work/{p}"]["user_email"])
                for p in ("github", "gitlab")}

    def test_after_profile_set(self):
        self.assertEqual(self.sb.run("git", "profile", "set", "work").code, 0)
        own = {"github": ("Ann Lee", "ann@work.example"), "gitlab": ("Ann L.", "ann@gitlab.example")}
        self.assertRun(self.sb.run("git", "sync", "status", "work"), out="Local and Vault profiles match.\n")
        r = self.sb.run("git", "sync", "push", "work")
        self.assertEqual(r.code, 0, r)
        self.assertEqual(self.pushed(), own)

        # A changed machine identity is the applied provider's alone: status names it there, push writes it there.
        self.sb.git("config", "--global", "user.email", "ann@new.example")
        self.assertRun(self.sb.run("git", "sync", "status", "work"),
                       out="Differences:\n- [github] user_email: local=ann@new.example remote=ann@work.example\n")
        self.assertEqual(self.sb.run("git", "sync", "push", "work").code, 0)
        self.assertEqual(self.pushed(), {**own, "github": ("Ann Lee", "ann@new.example")})

        # Named alone with -p, a provider takes the machine's identity.
        self.assertEqual(self.sb.run("git", "sync", "push", "work", "-p", "gitlab").code, 0)
        self.assertEqual(self.pushed()["gitlab"], ("Ann Lee", "ann@new.example"))

    def test_after_another_profile_was_set(self):
        self.assertEqual(self.sb.run("git", "profile", "set", "work").code, 0)
        self.assertEqual(self.sb.run("git", "profile", "set", "personal").code, 0)
        self.assertRun(self.sb.run("git", "sync", "status", "work"), out="Local and Vault profiles match.\n")
        self.assertEqual(self.sb.run("git", "sync", "push", "work").code, 0)
        self.assertEqual(self.pushed(), {"github": ("Ann Lee", "ann@work.example"),
                                         "gitlab": ("Ann L.", "ann@gitlab.example")})


class IdentityReadFromOutsideAnyRepository(IdentityCase):
    def test_push_and_backup_in_a_bound_repository(self):
        self.assertEqual(self.sb.run("git", "profile", "set", "work").code, 0)
        repo = self.repo("personal-code/r")
        self.assertRun(self.sb.run("git", "profile", "bind", "personal", "personal-code"))
        self.assertEqual(self.effective(repo), ("Annie", "annie@home.example"))
        for env in ({}, {"GIT_DIR": os.path.join(repo, ".git")}):
            with self.subTest(env=env):
                r = self.sb.run("git", "sync", "push", "work", "-p", "github", cwd=repo, env=env)
                self.assertEqual(r.code, 0, r)
                stored = self.sb.vault_kv()[f"{FOLDER}/work/github"]
                self.assertEqual((stored["user_name"], stored["user_email"]), ("Ann Lee", "ann@work.example"))
                r = self.sb.run("git", "backup", cwd=repo, env=env)
                self.assertEqual(r.code, 0, r)
                self.assertIn("Ann Lee", r.out)
                self.assertNotIn("Annie", r.out)


class BindingsStayInForce(IdentityCase):
    """A global identity write keeps every include in the file at every moment; an interrupt at any step leaves
    bound repositories committing as bound."""

    def prepare(self, gitconfig_link=False):
        if gitconfig_link:
            os.makedirs(self.sb.path("dotfiles"))
            self.sb.write("dotfiles/gitconfig", "[alias]\n\tst = status\n")
            os.symlink("dotfiles/gitconfig", self.sb.path(".gitconfig"))
        self.repo_path = self.repo("personal-code/r")
        self.assertRun(self.sb.run("git", "profile", "bind", "personal", "personal-code"))
        # The global file has no [user] yet: git puts the new section after the include.
        self.assertEqual(self.effective(self.repo_path), ("Annie", "annie@home.example"))
        self.pausing_git()

    def test_every_step_of_profile_set(self):
        for link in (False, True):
            with self.subTest(gitconfig_link=link):
                self.setUp_fresh()
                self.prepare(gitconfig_link=link)
                pauses = os.path.join(self.sb.root, "pauses")
                os.makedirs(pauses)
                proc = self.start("git", "profile", "set", "work", pause_dir=pauses)
                n = 1
                while self.wait_for(proc, os.path.join(pauses, f"wait-{n}")):
                    self.assertEqual(self.effective(self.repo_path), ("Annie", "annie@home.example"), f"step {n}")
                    open(os.path.join(pauses, f"go-{n}"), "w").close()
                    n += 1
                out, err = proc.communicate(timeout=60)
                self.assertEqual(proc.returncode, 0, err)
                self.assertEqual(self.effective(self.repo_path), ("Annie", "annie@home.example"))
                self.assertEqual(self.effective(self.sb.home), ("Ann Lee", "ann@work.example"))
                if link:
                    self.assertTrue(os.path.islink(self.sb.path(".gitconfig")))
                    self.assertIn("ann@work.example", self.sb.read("dotfiles/gitconfig"))

    def test_interrupt_at_each_step(self):
        n = 1
        while True:
            with self.subTest(interrupted_at=n):
                self.setUp_fresh()
                self.prepare()
                pauses = os.path.join(self.sb.root, "pauses")
                os.makedirs(pauses)
                proc = self.start("git", "profile", "set", "work", pause_dir=pauses)
                for k in range(1, n):
                    self.assertTrue(self.wait_for(proc, os.path.join(pauses, f"wait-{k}")))
                    open(os.path.join(pauses, f"go-{k}"), "w").close()
                reached = self.wait_for(proc, os.path.join(pauses, f"wait-{n}"))
                if reached:
                    os.killpg(proc.pid, signal.SIGINT)
                proc.communicate(timeout=60)
                if reached:
                    self.assertEqual(proc.returncode, -signal.SIGINT)
                self.assertEqual(self.effective(self.repo_path), ("Annie", "annie@home.example"))
                # Nothing of the write is left behind: git can write its file again.
                self.assertFalse(os.path.exists(self.sb.path(".gitconfig.lock")))
                self.assertEqual([f for f in os.listdir(self.sb.home) if f.startswith(".gitconfig-")], [])
                self.assertEqual(self.real_git(self.sb.home, "config", "--global", "alias.x", "y").returncode, 0)
            if not reached:
                break
            n += 1
        self.assertGreater(n, 2)

    def setUp_fresh(self):
        self.tearDown()
        self.setUp()


class SymlinkedDirectory(IdentityCase):
    def at(self, where, pwd):
        """The identity git gives in `where`, entered as a shell would with $PWD set to `pwd`."""
        env = self.sb.env(extra={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "PWD": pwd})
        return tuple(subprocess.run([REAL_GIT, "config", key], cwd=where, capture_output=True, text=True,
                                    env=env).stdout.strip() for key in ("user.name", "user.email"))

    def test_bound_through_the_link_and_the_real_path(self):
        self.sb.git("config", "--global", "user.name", "Global")
        self.sb.git("config", "--global", "user.email", "global@example")
        real = self.repo("data/code/r")
        os.symlink("data/code", self.sb.path("code"))
        link = self.sb.path("code", "r")
        bound = ("Annie", "annie@home.example")
        self.assertRun(self.sb.run("git", "profile", "bind", "personal", "code"))
        self.assertEqual(self.at(real, real), bound)          # cd -P, git -C, an editor in the real path
        self.assertEqual(self.at(real, link), bound)          # the shell's path through the link
        r = self.sb.run("git", "profile", "bindings")
        self.assertRun(r, out=f"Bound directories:\n- {self.sb.path('code')}: profile personal, provider github\n")
        self.assertRun(self.sb.run("git", "profile", "unbind", "code"))
        self.assertEqual(self.at(real, real), ("Global", "global@example"))
        self.assertEqual(self.at(real, link), ("Global", "global@example"))
        self.assertNotIn("includeIf", self.sb.read(".gitconfig"))

    def test_unbound_by_the_real_path_too(self):
        self.repo("data/code/r")
        os.symlink("data/code", self.sb.path("code"))
        os.symlink("code", self.sb.path("other"))  # a second link, through the first
        os.symlink(self.sb.path("data", "code"), self.sb.path("direct"))  # another link straight to the real path
        for name, bind_as, unbind_as in (("real path", "code", self.sb.path("data", "code")),
                                         ("link", "code", "code"),
                                         ("a link through the bound link", "code", "other"),
                                         ("another link to the real path", "code", "direct"),
                                         ("bound by the real path, unbound through a link", "data/code", "other")):
            with self.subTest(name):
                self.assertRun(self.sb.run("git", "profile", "bind", "personal", bind_as))
                self.assertRun(self.sb.run("git", "profile", "unbind", unbind_as))
                self.assertRun(self.sb.run("git", "profile", "bindings"), out="No directory is bound to a profile.\n")
                # The bind made ~/.gitconfig; the unbind that empties it takes it away again.
                self.assertFalse(os.path.exists(self.sb.path(".gitconfig")))


class IdentityShadowedByAnInclude(IdentityCase):
    def test_set_and_dry_run_name_the_file_that_wins(self):
        self.sb.write("dotfiles/identity.inc", "[user]\n\temail = dotfiles@example\n")
        self.sb.write(".gitconfig", "[user]\n\tname = Old\n[include]\n\tpath = dotfiles/identity.inc\n")
        inc = self.sb.path("dotfiles", "identity.inc")
        en = "Warning: git takes user.email from ~/dotfiles/identity.inc, not the value tarn wrote: dotfiles@example\n"
        ko = "경고: git은 user.email 설정을 tarn이 쓴 값이 아니라 ~/dotfiles/identity.inc에서 가져옵니다: dotfiles@example\n"
        for lang, warning in (("en_US.UTF-8", en), ("ko_KR.UTF-8", ko)):
            with self.subTest(lang=lang):
                dry = self.sb.run("git", "profile", "set", "work", "--dry-run", lang=lang)
                self.assertEqual((dry.code, dry.err), (0, warning), dry)
                r = self.sb.run("git", "profile", "set", "work", lang=lang)
                self.assertEqual((r.code, r.err), (0, warning), r)
                self.assertEqual(self.effective(self.sb.home), ("Ann Lee", "dotfiles@example"))
        # Where the written value wins, nothing is said.
        os.remove(inc)
        self.assertRun(self.sb.run("git", "profile", "set", "work", "--dry-run"), err="")
        r = self.sb.run("git", "profile", "set", "work")
        self.assertEqual((r.code, r.err), (0, ""), r)


class SigningKeepsTheUsersSigners(IdentityCase):
    def test_users_allowed_signers_stay_trusted_in_the_bound_directory(self):
        from test_git_bind import make_key
        own_key, own_pub = make_key("ann@own")
        self.sb.write(".ssh/own", own_key, mode=0o600)
        self.sb.write(".ssh/own.pub", own_pub)
        own_line = "ann@own.example " + " ".join(own_pub.split()[:2]) + "\n"
        self.sb.write(".ssh/allowed_signers", own_line)
        self.sb.git("config", "--global", "gpg.ssh.allowedSignersFile", "~/.ssh/allowed_signers")
        repo = self.repo("code/r")
        self.assertRun(self.sb.run("git", "profile", "bind", "personal", "code", "--sign"))
        # The profile signs; a commit signed with the user's own key still verifies there.
        self.real_git(repo, "commit", "-q", "--allow-empty", "-m", "profile")
        self.assertEqual(self.real_git(repo, "verify-commit", "HEAD").returncode, 0)
        own = self.real_git(repo, "-c", "user.email=ann@own.example", "-c",
                            f"user.signingKey={self.sb.path('.ssh/own.pub')}", "commit", "-q", "--allow-empty",
                            "-m", "own")
        self.assertEqual(own.returncode, 0, own.stderr)
        verified = self.real_git(repo, "verify-commit", "HEAD")
        self.assertEqual(verified.returncode, 0, verified.stderr)
        # The user's file is left as it was; unbinding leaves nothing of tarn's signers for the directory.
        self.assertEqual(self.sb.read(".ssh/allowed_signers"), own_line)
        self.assertRun(self.sb.run("git", "profile", "unbind", "code"))
        self.assertEqual([n for n in os.listdir(self.sb.path(".config/tarn/git")) if "allowed_signers" in n
                          and n != "allowed_signers"], [])


class LockOrder(IdentityCase):
    def bindings_lock_held(self):
        import fcntl
        with open(self.sb.path(".config/tarn/git/bindings.lock"), "a") as f:
            try:
                fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return False
            except BlockingIOError:
                return True

    def test_profile_set_and_bind_side_by_side(self):
        self.repo("personal-code/r")
        self.assertRun(self.sb.run("git", "profile", "bind", "personal", "personal-code"))
        self.pausing_git()
        pauses = os.path.join(self.sb.root, "pauses")
        os.makedirs(pauses)
        # profile set stops at its first git run, holding the SSH configuration's lock.
        setting = self.start("git", "profile", "set", "work", pause_dir=pauses)
        self.assertTrue(self.wait_for(setting, os.path.join(pauses, "wait-1")))
        binding = self.start("git", "profile", "bind", "work", "work-code", "-p", "gitlab")
        # bind now waits for a lock (it sleeps between tries): it must hold none that profile set needs.
        wchan = f"/proc/{binding.pid}/wchan"
        while binding.poll() is None:
            with open(wchan) as f:
                if f.read().strip() == "hrtimer_nanosleep":
                    break
            time.sleep(0.01)
        self.assertIsNone(binding.poll())
        self.assertFalse(self.bindings_lock_held())
        n = 1
        while self.wait_for(setting, os.path.join(pauses, f"wait-{n}")):
            open(os.path.join(pauses, f"go-{n}"), "w").close()
            n += 1
        out, err = setting.communicate(timeout=60)
        self.assertEqual(setting.returncode, 0, err)
        out, err = binding.communicate(timeout=60)
        self.assertEqual(binding.returncode, 0, err)
        self.assertEqual(self.effective(self.repo("work-code/r")), ("Ann L.", "ann@gitlab.example"))
        self.assertEqual(self.effective(self.repo("personal-code/r")), ("Annie", "annie@home.example"))


if __name__ == "__main__":
    harness.main()
