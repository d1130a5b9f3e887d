"""--dry-run of the commands that change the SSH and git setup, the undo sets
they save under ~/.tarn/undo, and tarn git undo: real git, real ssh-keygen,
the vault stand-in.
"""
import json
import os
import pty
import re
import select
import shutil
import stat
import subprocess
import unittest

import harness

FOLDER = "secret/tarn-cli/git"
NO_FINGERPRINT = "(no fingerprint: ssh-keygen cannot read it)"
CONFIRM = "Are you sure you want to continue? (yes/no): "
STRACE = shutil.which("strace")


def block(alias, hostname, user, provider):
    return (f"Host {alias}\n  HostName {hostname}\n  User {user}\n  IdentityFile ~/.ssh/tarn_work_{provider}\n"
            "  IdentitiesOnly yes\n  ServerAliveInterval 60\n  ServerAliveCountMax 30\n")


def tree(root):
    """Every entry under root: kind, mode, modification time and bytes."""
    entries = {}
    for base, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(base, name)
            st = os.lstat(path)
            content = None
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    content = f.read()
            entries[os.path.relpath(path, root)] = (st.st_mode, st.st_mtime_ns, content)
    return entries


# The stand-in's own bookkeeping (its call log, its lock, the markers of calls
# in progress) changes with every call; everything else is the stored state.
STANDIN_BOOKKEEPING = ("log.jsonl", "state.lock", "running")


def vault_data(root):
    return {k: v for k, v in tree(root).items() if k.split(os.sep)[0] not in STANDIN_BOOKKEEPING}


class UndoCase(harness.TarnTestCase):
    def setUp(self):
        super().setUp()
        self.sb.vault_login()
        self.new_key = self.keypair("new", "ann@new")
        self.old_key = self.keypair("old", "ann@old")
        self.github = {"user_name": "Ann Lee", "user_email": "ann@work.example", "ssh_host": "gh-work",
                       "ssh_hostname": "github.com", "ssh_private_key": self.new_key[0],
                       "ssh_public_key": self.new_key[1]}
        self.sb.vault_seed(f"{FOLDER}/work/github", self.github)
        # A provider whose stored key is no key ssh-keygen can read.
        self.sb.vault_seed(f"{FOLDER}/work/gitlab", {"ssh_host": "gl-work", "ssh_private_key": "GITLAB-PRIVATE",
                                                     "ssh_public_key": "GITLAB-PUBLIC"})
        # The machine before: a configuration, an older github key pair, a
        # user name and no e-mail.
        self.sb.write(".ssh/config", "Host old\n  User o\n", mode=0o640)
        self.sb.write(".ssh/tarn_work_github", self.old_key[0], mode=0o600)
        self.sb.write(".ssh/tarn_work_github.pub", self.old_key[1], mode=0o644)
        self.sb.git("config", "--global", "user.name", "Old Name")

    def keypair(self, name, comment):
        path = os.path.join(self.sb.root, name)
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", comment, "-f", path], check=True)
        with open(path) as f, open(path + ".pub") as g:
            return f.read(), g.read(), self.fingerprint(path + ".pub")

    @staticmethod
    def fingerprint(path):
        return subprocess.run(["ssh-keygen", "-l", "-f", path], capture_output=True, text=True,
                              check=True).stdout.strip()

    def identity(self):
        return (self.sb.git("config", "--global", "--get", "user.name"),
                self.sb.git("config", "--global", "--get", "user.email"))

    def undo_sets(self):
        root = self.sb.path(".tarn", "undo")
        return sorted(os.listdir(root)) if os.path.isdir(root) else []

    def assertNoSecret(self, result):
        for text in (result.out, result.err):
            self.assertNotIn("PRIVATE KEY", text)
            self.assertNotIn("GITLAB-PRIVATE", text)
            self.assertNotIn(self.new_key[0].splitlines()[1], text)
            self.assertNotIn(self.old_key[0].splitlines()[1], text)

    def expected_set_diff(self):
        new_fp, old_fp = self.new_key[2], self.old_key[2]
        config = ("--- a/~/.ssh/config\n+++ b/~/.ssh/config\n@@ -1,2 +1,16 @@\n Host old\n   User o\n" +
                  "".join("+" + line + "\n" for line in
                          (block("gh-work", "github.com", "git", "github") +
                           block("gl-work", "gl-work", "git", "gitlab")).splitlines()))
        return (f"~/.ssh/tarn_work_github: replaced key {new_fp} (was {old_fp})\n"
                f"~/.ssh/tarn_work_github.pub: replaced key {new_fp} (was {old_fp})\n" + config +
                f"~/.ssh/tarn_work_gitlab: new key {NO_FINGERPRINT}\n"
                f"~/.ssh/tarn_work_gitlab.pub: new key {NO_FINGERPRINT}\n"
                "--- git config --global\n+++ git config --global\n@@ -1 +1,2 @@\n"
                "-user.name=Old Name\n+user.name=Ann Lee\n+user.email=ann@work.example\n")


class DryRun(UndoCase):
    def test_set_and_pull_show_the_change_and_touch_nothing(self):
        for args in (("git", "profile", "set", "work", "--dry-run"), ("git", "sync", "pull", "--dry-run", "work")):
            with self.subTest(args=args):
                home, vault_data_before = tree(self.sb.home), vault_data(self.sb.vault_state)
                self.sb.clear_standin_log("vault")
                r = self.sb.run(*args)
                self.assertRun(r, out=self.expected_set_diff(), err="")
                self.assertNoSecret(r)
                self.assertEqual(tree(self.sb.home), home)  # no lock file, no undo set, no mtime
                self.assertEqual(os.listdir(self.sb.tmp), [])  # the private copies are gone
                self.assertFalse([c for c in self.sb.vault_calls() if c[:2] not in (["kv", "get"], ["kv", "list"])
                                  and c[:2] != ["token", "lookup"]])
                self.assertEqual(vault_data(self.sb.vault_state), vault_data_before)

    def test_nothing_to_change(self):
        self.sb.vault_seed(f"{FOLDER}/work/gitlab", None)
        self.sb.run("git", "profile", "set", "work")
        home = tree(self.sb.home)
        for lang, text in (("en_US.UTF-8", "No changes.\n"), ("ko_KR.UTF-8", "변경 사항이 없습니다.\n")):
            with self.subTest(lang=lang):
                self.assertRun(self.sb.run("git", "profile", "set", "work", "--dry-run", lang=lang), out=text, err="")
        self.assertEqual(tree(self.sb.home), home)

    def test_unchanged_keys_are_listed_when_something_else_changes(self):
        self.sb.vault_seed(f"{FOLDER}/work/gitlab", None)
        self.sb.run("git", "profile", "set", "work")
        self.sb.git("config", "--global", "user.email", "other@example.com")
        fp = self.new_key[2]
        r = self.sb.run("git", "profile", "set", "work", "--dry-run")
        self.assertRun(r, err="", out=f"~/.ssh/tarn_work_github: unchanged key {fp}\n"
                                      f"~/.ssh/tarn_work_github.pub: unchanged key {fp}\n"
                                      "--- git config --global\n+++ git config --global\n@@ -1,2 +1,2 @@\n"
                                      " user.name=Ann Lee\n-user.email=other@example.com\n"
                                      "+user.email=ann@work.example\n")

    def test_colour_only_on_a_terminal_that_wants_it(self):
        cases = [({}, True), ({"NO_COLOR": ""}, True), ({"TERM": "xterm-256color"}, True),
                 ({"NO_COLOR": "1"}, False), ({"NO_COLOR": "false"}, False), ({"TERM": "dumb"}, False)]
        for extra, colour in cases:
            with self.subTest(env=extra):
                code, text = harness.run_on_terminal([harness.TARN, "git", "profile", "set", "work", "--dry-run"],
                                                     env=self.sb.env(extra=extra), cwd=self.sb.home)
                self.assertEqual(code, 0)
                if colour:
                    self.assertIn("\033[1m--- a/~/.ssh/config\033[m\n", text)
                    self.assertIn("\033[32m", text)  # git's colour for added lines
                else:
                    self.assertNotIn("\033", text)
                self.assertEqual(re.sub("\033\\[[0-9;]*m", "", text), self.expected_set_diff())
        # Without a terminal (every other test) there is no escape at all.
        self.assertNotIn("\033", self.sb.run("git", "profile", "set", "work", "--dry-run").out)

    def test_the_users_external_diff_program_is_never_run(self):
        marker = os.path.join(self.sb.root, "external-diff-ran")
        program = os.path.join(self.sb.root, "external-diff")
        with open(program, "w") as f:
            f.write(f"#!/bin/sh\necho \"$@\" >> {marker}\necho EXTERNAL DIFF\n")
        os.chmod(program, 0o755)
        cases = [("diff.external", ["diff.external", program], {}),
                 ("GIT_EXTERNAL_DIFF", None, {"GIT_EXTERNAL_DIFF": program})]
        for name, setting, env in cases:
            with self.subTest(name):
                if setting:
                    self.sb.git("config", "--global", *setting)
                    self.addCleanup(self.sb.git, "config", "--global", "--unset", setting[0])
                r = self.sb.run("git", "profile", "set", "work", "--dry-run", env=env)
                self.assertFalse(os.path.exists(marker), "the external diff program ran")
                self.assertRun(r, out=self.expected_set_diff(), err="")
                if setting:
                    self.sb.git("config", "--global", "--unset", setting[0])

    def test_a_stored_identity_is_shown_with_control_characters_replaced(self):
        self.sb.git("config", "--global", "user.name", "Old\x1b]0;owned\x07Name\x1b[2J")
        self.sb.git("config", "--global", "user.email", "old\tmail\x7f@example.com")
        r = self.sb.run("git", "profile", "set", "work", "--dry-run")
        want = self.expected_set_diff().replace(
            "@@ -1 +1,2 @@\n-user.name=Old Name\n",
            "@@ -1,2 +1,2 @@\n-user.name=Old?]0;owned?Name?[2J\n-user.email=old?mail?@example.com\n")
        self.assertRun(r, out=want, err="")
        self.assertNotIn("\x1b", r.out)
        self.assertNotIn("\x07", r.out)
        self.assertNotIn("\x7f", r.out)

    def test_failures_leave_everything_as_it_was(self):
        home = tree(self.sb.home)
        r = self.sb.run("git", "profile", "set", "nope", "--dry-run")
        self.assertEqual(r.code, 1)
        self.assertTrue(r.err.endswith("Failed to load profile: failed to load profile nope: "
                                       "vault kv get failed: exit status 2\n"), r.err)
        self.assertEqual(tree(self.sb.home), home)


class SetAndUndo(UndoCase):
    def test_set_then_undo_puts_every_file_back(self):
        before = tree(self.sb.home)
        r = self.sb.run("git", "profile", "set", "work")
        folder = self.assertSavedUndo(r, out=f"Applied profile 'work' from {FOLDER}/work\n")
        self.assertEqual(self.undo_sets(), [os.path.basename(folder)])
        self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700)
        self.assertEqual(self.identity(), ("Ann Lee\n", "ann@work.example\n"))

        r = self.sb.run("git", "undo", stdin="yes\n")
        shown = os.path.relpath(folder, self.sb.home)
        self.assertEqual(r.code, 0, r)
        self.assertTrue(r.out.startswith(f"This puts back the state saved in ~/{shown}:\n"), r.out)
        self.assertTrue(r.out.endswith("Are you sure you want to continue? (yes/no): "
                                       f"Put back the state saved in ~/{shown}\n"), r.out)
        self.assertIn(f"~/.ssh/tarn_work_gitlab: removed key {NO_FINGERPRINT}\n", r.out)
        self.assertIn("-user.email=ann@work.example\n", r.out)
        self.assertNoSecret(r)
        self.assertEqual(self.identity(), ("Old Name\n", ""))  # the e-mail unset again
        after = tree(self.sb.home)
        for path, (mode, _, content) in before.items():
            if path != ".gitconfig":
                self.assertEqual((after[path][0], after[path][2]), (mode, content), path)
        created = set(after) - set(before)
        self.assertEqual(created, {".ssh/config.lock", ".tarn", ".tarn/undo"})
        self.assertEqual(self.undo_sets(), [])

    def test_undo_set_keeps_modes_and_private_keys_private(self):
        os.chmod(self.sb.path(".ssh/tarn_work_github"), 0o644)  # carelessly readable
        r = self.sb.run("git", "profile", "set", "work")
        folder = self.assertSavedUndo(r, out=f"Applied profile 'work' from {FOLDER}/work\n")
        modes = {name: os.stat(os.path.join(folder, name)).st_mode & 0o777 for name in os.listdir(folder)}
        copies = {}
        for name in os.listdir(folder):
            with open(os.path.join(folder, name), "rb") as f:
                copies[f.read()] = modes[name]
        self.assertEqual(copies[self.old_key[0].encode()], 0o600)
        self.assertEqual(copies[self.old_key[1].encode()], 0o644)
        self.assertEqual(copies[b"Host old\n  User o\n"], 0o640)
        self.assertNotIn(self.new_key[0].encode(), copies)
        self.assertEqual(self.sb.run("git", "undo", stdin="y\n").code, 0)
        # The old bytes come back, but a private key is never left readable by others.
        self.assertEqual(self.sb.mode(".ssh/tarn_work_github"), 0o600)
        self.assertEqual(self.sb.read(".ssh/tarn_work_github"), self.old_key[0])

    def test_undo_keeps_a_configuration_link_and_puts_its_target_back_as_it_was(self):
        # ~/.ssh/config is a link into a dotfiles folder whose file does not exist yet.
        os.remove(self.sb.path(".ssh/config"))
        os.makedirs(self.sb.path("dotfiles"))
        for link in ("../dotfiles/ssh_config", self.sb.path("dotfiles", "ssh_config")):
            with self.subTest(link=link):
                os.symlink(link, self.sb.path(".ssh/config"))
                self.assertEqual(self.sb.run("git", "profile", "set", "work").code, 0)
                self.assertEqual(os.readlink(self.sb.path(".ssh/config")), link)
                self.assertIn("Host gh-work\n", self.sb.read("dotfiles/ssh_config"))
                r = self.sb.run("git", "undo", stdin="yes\n")
                self.assertEqual(r.code, 0, r)
                self.assertEqual(os.readlink(self.sb.path(".ssh/config")), link)  # the link stays
                self.assertFalse(os.path.lexists(self.sb.path("dotfiles", "ssh_config")))  # its target absent again
                self.assertEqual(os.listdir(self.sb.path("dotfiles")), [])
                os.remove(self.sb.path(".ssh/config"))

    def test_pull_then_undo(self):
        self.sb.vault_seed(f"{FOLDER}/work/gitlab", None)
        before = tree(self.sb.home)
        r = self.sb.run("git", "sync", "pull", "work")
        self.assertSavedUndo(r, out="Pulled and applied profile 'work'.\n")
        self.assertEqual(self.sb.read(".ssh/tarn_work_github"), self.new_key[0])
        self.assertEqual(self.sb.run("git", "undo", stdin="yes\n").code, 0)
        after = tree(self.sb.home)
        for path in (".ssh/config", ".ssh/tarn_work_github", ".ssh/tarn_work_github.pub"):
            self.assertEqual((after[path][0], after[path][2]), (before[path][0], before[path][2]), path)
        self.assertEqual(self.identity(), ("Old Name\n", ""))

    def test_undo_leaves_alone_the_identity_the_command_did_not_change(self):
        self.sb.vault_seed(f"{FOLDER}/work/github", None)  # gitlab alone: no name, no e-mail
        self.assertEqual(self.sb.run("git", "profile", "set", "work").code, 0)
        self.sb.git("config", "--global", "user.email", "later@example.com")
        r = self.sb.run("git", "undo", stdin="yes\n")
        self.assertEqual(r.code, 0, r)
        self.assertNotIn("git config --global", r.out)
        self.assertEqual(self.identity(), ("Old Name\n", "later@example.com\n"))
        self.assertFalse(os.path.exists(self.sb.path(".ssh/tarn_work_gitlab")))

    def test_undo_puts_back_the_latest_set_first(self):
        self.assertEqual(self.sb.run("git", "profile", "set", "work").code, 0)
        self.sb.vault_seed(f"{FOLDER}/work/github", dict(self.github, user_name="Second"))
        self.assertEqual(self.sb.run("git", "profile", "set", "work").code, 0)
        self.assertEqual(len(self.undo_sets()), 2)
        self.assertEqual(self.sb.run("git", "undo", stdin="yes\n").code, 0)
        self.assertEqual(self.identity()[0], "Ann Lee\n")
        self.assertEqual(self.sb.run("git", "undo", stdin="yes\n").code, 0)
        self.assertEqual(self.identity()[0], "Old Name\n")
        self.assertEqual(self.sb.read(".ssh/config"), "Host old\n  User o\n")

    def test_only_the_latest_ten_sets_are_kept(self):
        self.sb.vault_seed(f"{FOLDER}/work/gitlab", None)
        # Sets of an earlier day, and a leftover of an interrupted save.
        for name in ["20240101T000000Z", "20240101T000000Z-2", "20240102T000000Z"]:
            os.makedirs(self.sb.path(".tarn", "undo", name))
        os.makedirs(self.sb.path(".tarn", "undo", ".tmp-abc123"))
        folders = [self.save_set(f"Name {n}") for n in range(9)]
        # Several runs within one second get distinct names that sort in order.
        self.assertEqual(len(set(folders)), 9)
        names = [os.path.basename(f) for f in folders]
        self.assertEqual(self.undo_sets(), ["20240102T000000Z"] + names)
        self.assertEqual(sorted(names, key=lambda n: (n[:16], int(n[17:] or 1))), names)

    def save_set(self, user_name):
        self.sb.vault_seed(f"{FOLDER}/work/github", dict(self.github, user_name=user_name))
        return self.assertSavedUndo(self.sb.run("git", "profile", "set", "work"),
                                    out=f"Applied profile 'work' from {FOLDER}/work\n")

    def test_sets_are_ordered_as_saved_not_by_the_clock(self):
        # The first set was saved while the clock was ahead; the second after
        # it was put right, so its folder's time is the earlier one.
        for numbered in (True, False):
            with self.subTest(first_set_numbered=numbered):
                first = self.save_set("First")
                if not numbered:  # saved by a version that did not number sets
                    manifest = os.path.join(first, "manifest")
                    with open(manifest) as f:
                        lines = f.read().splitlines(keepends=True)
                    self.assertTrue(lines[1].startswith("sequence "), lines)
                    with open(manifest, "w") as f:
                        f.write(lines[0] + "".join(lines[2:]))
                os.rename(first, self.sb.path(".tarn", "undo", "20991231T235959Z"))
                self.save_set("Second")
                self.assertEqual(self.identity()[0], "Second\n")
                self.assertEqual(self.sb.run("git", "undo", stdin="yes\n").code, 0)
                self.assertEqual(self.identity()[0], "First\n")
                self.assertEqual(self.sb.run("git", "undo", stdin="yes\n").code, 0)
                self.assertEqual(self.identity()[0], "Old Name\n")
                self.assertEqual(self.undo_sets(), [])

    def test_pruning_drops_the_oldest_set_by_sequence(self):
        self.sb.vault_seed(f"{FOLDER}/work/gitlab", None)
        first = self.save_set("Set 0")
        os.rename(first, self.sb.path(".tarn", "undo", "20991231T235959Z"))
        kept = [os.path.basename(self.save_set(f"Set {i}")) for i in range(1, 11)]
        self.assertEqual(self.undo_sets(), sorted(kept))  # the set named in the future went first
        self.assertEqual(self.sb.run("git", "undo", stdin="yes\n").code, 0)
        self.assertEqual(self.identity()[0], "Set 9\n")

    def test_undo_cancelled_or_unanswered_changes_nothing(self):
        self.assertEqual(self.sb.run("git", "profile", "set", "work").code, 0)
        home = tree(self.sb.home)
        for answer, code, err in (("no\n", 0, ""), ("\n", 0, ""), ("", 1, "Failed to read input: EOF\n")):
            with self.subTest(answer=answer):
                r = self.sb.run("git", "undo", stdin=answer)
                self.assertEqual((r.code, r.err), (code, err))
                if code == 0:
                    self.assertTrue(r.out.endswith("(yes/no): Undo cancelled.\n"), r.out)
                self.assertEqual(tree(self.sb.home), home)

    def test_undo_notices_a_set_that_changed_while_it_waited_for_the_answer(self):
        # Two terminals: the first undo shows the latest set and waits; the
        # second puts that set back; then the first is answered.
        cases = [("an older set remains", 2), ("no set remains", 1)]
        for name, sets in cases:
            with self.subTest(name):
                for old in self.undo_sets():
                    shutil.rmtree(self.sb.path(".tarn", "undo", old))
                for n in range(sets):
                    latest = self.save_set(f"{name} {n}")
                saved = self.undo_sets()
                self.assertEqual(len(saved), sets)
                self.assertIn(os.path.basename(latest), saved)
                rest = [name for name in saved if name != os.path.basename(latest)]
                first = subprocess.Popen([harness.TARN, "git", "undo"], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.sb.env(),
                                         cwd=self.sb.home)
                shown = b""
                while not shown.endswith(CONFIRM.encode()):
                    ready, _, _ = select.select([first.stdout], [], [], 60)
                    chunk = os.read(first.stdout.fileno(), 65536) if ready else b""
                    if not chunk:
                        first.kill()
                        first.communicate()
                        self.fail(f"the first undo never asked: {shown!r}")
                    shown += chunk
                self.assertIn(f"~/{os.path.relpath(latest, self.sb.home)}:".encode(), shown)
                second = self.sb.run("git", "undo", stdin="yes\n")
                self.assertEqual(second.code, 0, second)
                self.assertEqual(self.undo_sets(), rest)
                after_second = tree(self.sb.home)
                out, err = first.communicate(b"yes\n", timeout=60)
                self.assertEqual(out, b"")
                self.assertEqual(err.decode(), "Failed to undo: ~/.tarn/undo changed while waiting for the answer\n")
                self.assertEqual(first.returncode, 1)
                self.assertEqual(tree(self.sb.home), after_second)
                self.assertEqual(self.undo_sets(), rest)

    @unittest.skipUnless(STRACE, "needs strace")
    def test_a_set_is_flushed_before_its_folder_is_renamed_into_place(self):
        trace = os.path.join(self.sb.root, "trace")
        r = subprocess.run([STRACE, "-f", "-y", "-qq", "-o", trace, "-e",
                            "trace=fsync,fdatasync,rename,renameat,renameat2", harness.TARN, "git", "profile", "set",
                            "work"], capture_output=True, text=True, env=harness.without_leak_check(self.sb.env()),
                           stdin=subprocess.DEVNULL, cwd=self.sb.home, timeout=120)
        folder = self.assertSavedUndo(harness.Result(r), out=f"Applied profile 'work' from {FOLDER}/work\n")
        with open(trace) as f:
            calls = [line.split(None, 1)[1] for line in f if "(" in line and "resumed" not in line]
        renames = [i for i, c in enumerate(calls) if c.startswith("rename") and f'"{folder}"' in c]
        self.assertEqual(len(renames), 1, calls)
        temp = calls[renames[0]].split('"')[1]
        self.assertEqual(os.path.dirname(temp), os.path.dirname(folder))
        self.assertNotEqual(temp, folder)
        flushed = [c for c in calls[:renames[0]] if c.startswith(("fsync(", "fdatasync("))]
        names = sorted(os.listdir(folder))
        self.assertIn("manifest", names)
        for name in names:
            with self.subTest(file=name):
                self.assertTrue(any(f"<{os.path.join(temp, name)}>" in c for c in flushed), calls)
        # The folder's own entries too, and the parent after the rename.
        self.assertTrue(any(f"<{temp}>" in c for c in flushed), calls)
        root = os.path.dirname(folder)
        self.assertTrue(any(c.startswith("fsync(") and f"<{root}>" in c for c in calls[renames[0]:]), calls)

    def test_a_change_that_writes_nothing_saves_no_set(self):
        first = self.save_set("Ann Lee")
        applied = f"Applied profile 'work' from {FOLDER}/work\n"
        home = tree(self.sb.home)
        for command in (("git", "profile", "set", "work"), ("git", "sync", "pull", "work")):
            with self.subTest(command=command):
                r = self.sb.run(*command)
                self.assertEqual((r.code, r.err), (0, ""), r)
                self.assertNotIn("Previous state saved", r.out)
                self.assertEqual(self.undo_sets(), [os.path.basename(first)])
        self.assertRun(self.sb.run("git", "profile", "set", "work"), out=applied, err="")
        # Every file holds what it held (the same bytes may be written again).
        self.assertEqual({k: (m, c) for k, (m, _, c) in tree(self.sb.home).items()},
                         {k: (m, c) for k, (m, _, c) in home.items()})

    def test_undo_with_nothing_to_put_back_says_so_and_asks_nothing(self):
        for lang, out in (("en_US.UTF-8", "Nothing to put back: the state saved in ~/{} is already in place "
                                          "(the set is removed)\n"),
                          ("ko_KR.UTF-8", "되돌릴 것이 없습니다: ~/{}에 저장된 상태가 이미 그대로입니다 "
                                          "(저장본을 지웠습니다)\n")):
            with self.subTest(lang=lang):
                name = self.identity()[0].strip()
                older = self.save_set(f"{lang} A")
                latest = self.save_set(f"{lang} B")
                # The user puts back by hand what the latest set holds.
                self.sb.git("config", "--global", "user.name", f"{lang} A")
                home = tree(self.sb.home)
                r = self.sb.run("git", "undo", stdin="", lang=lang)
                self.assertRun(r, out=out.format(os.path.relpath(latest, self.sb.home)), err="", code=0)
                self.assertEqual(self.undo_sets(), [os.path.basename(older)])
                self.assertEqual({k: v for k, v in tree(self.sb.home).items() if not k.startswith(".tarn")},
                                 {k: v for k, v in home.items() if not k.startswith(".tarn")})
                # The set before it is next, and is put back.
                r = self.sb.run("git", "undo", "--yes", stdin="", lang=lang)
                self.assertEqual((r.code, r.err), (0, ""), r)
                self.assertEqual(self.identity()[0], name + "\n")
                self.assertEqual(self.undo_sets(), [])

    def test_yes_flag_puts_back_without_asking(self):
        for flag in ("--yes", "-y"):
            with self.subTest(flag=flag):
                folder = self.save_set(f"Name {flag}")
                r = self.sb.run("git", "undo", flag, stdin="")
                shown = os.path.relpath(folder, self.sb.home)
                self.assertEqual((r.code, r.err), (0, ""), r)
                self.assertNotIn(CONFIRM, r.out)
                self.assertTrue(r.out.startswith(f"This puts back the state saved in ~/{shown}:\n"), r.out)
                self.assertTrue(r.out.endswith(f"\nPut back the state saved in ~/{shown}\n"), r.out)
                self.assertEqual(self.identity(), ("Old Name\n", ""))
                self.assertEqual(self.undo_sets(), [])

    def test_list_shows_the_sets_newest_first(self):
        self.assertRun(self.sb.run("git", "undo", "--list"), out="No saved state in ~/.tarn/undo\n", err="")
        self.assertRun(self.sb.run("git", "undo", "--list", "--json"), out='{\n  "undo_sets": []\n}\n', err="")
        first = self.save_set("Ann Lee")
        second = self.save_set('Ann "Q" Lee')
        home = tree(self.sb.home)

        def set_time(folder):
            n = os.path.basename(folder)
            return f"{n[0:4]}-{n[4:6]}-{n[6:8]}T{n[9:11]}:{n[11:13]}:{n[13:15]}Z"

        keys = (".ssh/tarn_work_github", ".ssh/tarn_work_github.pub", ".ssh/config", ".ssh/tarn_work_gitlab",
                ".ssh/tarn_work_gitlab.pub")
        r = self.sb.run("git", "undo", "--list")
        self.assertRun(r, err="", out=(
            f"~/{os.path.relpath(second, self.sb.home)} (saved {set_time(second)})\n"
            + "".join(f"  put back ~/{k}\n" for k in keys)
            + '  set git user.name to "Ann Lee"\n  set git user.email to "ann@work.example"\n'
            f"~/{os.path.relpath(first, self.sb.home)} (saved {set_time(first)})\n"
            + "".join(f"  put back ~/{k}\n" for k in keys[:3])
            + "".join(f"  remove ~/{k}\n" for k in keys[3:])
            + '  set git user.name to "Old Name"\n  unset git user.email\n'))
        self.assertNoSecret(r)

        r = self.sb.run("git", "undo", "--json", "--list")
        self.assertEqual((r.code, r.err), (0, ""), r)
        doc = json.loads(r.out)
        home_path = self.sb.home
        self.assertEqual(doc, {"undo_sets": [
            {"name": os.path.basename(second), "path": second, "saved_at": set_time(second),
             "files": [{"path": os.path.join(home_path, k), "action": "restore"} for k in keys],
             "git_identity": [{"key": "user.name", "action": "set", "value": "Ann Lee"},
                              {"key": "user.email", "action": "set", "value": "ann@work.example"}]},
            {"name": os.path.basename(first), "path": first, "saved_at": set_time(first),
             "files": [{"path": os.path.join(home_path, k), "action": "restore"} for k in keys[:3]]
                      + [{"path": os.path.join(home_path, k), "action": "remove"} for k in keys[3:]],
             "git_identity": [{"key": "user.name", "action": "set", "value": "Old Name"},
                              {"key": "user.email", "action": "unset"}]},
        ]})
        self.assertNoSecret(r)
        self.assertEqual(tree(self.sb.home), home)  # listing changes nothing

        for lang, err in (("en_US.UTF-8", "--json goes with --list: tarn git undo --list --json\n"),
                          ("ko_KR.UTF-8", "--json은 --list와 함께 씁니다: tarn git undo --list --json\n")):
            with self.subTest(lang=lang):
                self.assertRun(self.sb.run("git", "undo", "--json", stdin="yes\n", lang=lang), out="", err=err,
                               code=1)
        self.assertEqual(tree(self.sb.home), home)

    def test_undo_with_nothing_saved(self):
        for lang, err in (("en_US.UTF-8", "Nothing to undo: no saved state in ~/.tarn/undo\n"),
                          ("ko_KR.UTF-8", "되돌릴 것이 없습니다: ~/.tarn/undo에 저장된 상태가 없습니다\n")):
            with self.subTest(lang=lang):
                self.assertRun(self.sb.run("git", "undo", stdin="yes\n", lang=lang), out="", err=err, code=1)
        self.assertFalse(os.path.exists(self.sb.path(".tarn")))

    def test_a_set_that_cannot_be_saved_stops_the_command(self):
        self.sb.write(".tarn", "not a folder")
        before = tree(self.sb.home)
        r = self.sb.run("git", "profile", "set", "work")
        self.assertEqual(r.code, 1)
        self.assertEqual(r.out, "")
        self.assertEqual(r.err, "Failed to apply profile: failed to save undo set: mkdir "
                                f"{self.sb.path('.tarn')}: not a directory\n")
        after = tree(self.sb.home)
        after.pop(".ssh/config.lock")
        self.assertEqual({p: (m, c) for p, (m, _, c) in after.items()},
                         {p: (m, c) for p, (m, _, c) in before.items()})
        self.assertEqual(self.identity(), ("Old Name\n", ""))


class PrivateKeyModes(UndoCase):
    """A file that receives a private key ends no more readable than 0600,
    whatever mode the file it replaces had; a stricter one stays stricter."""
    # (mode of the existing key file, mode after the write)
    MODES = ((0o644, 0o600), (0o666, 0o600), (0o640, 0o600), (0o604, 0o600), (0o400, 0o400), (0o600, 0o600))

    def commands(self):
        """name -> a run that writes a private key over ~/.ssh/tarn_work_github."""
        return {
            "profile set": lambda: self.sb.run("git", "profile", "set", "work"),
            "sync pull": lambda: self.sb.run("git", "sync", "pull", "work"),
            "restore": lambda: self.sb.run("git", "restore", stdin="yes\n"),
        }

    def test_every_command_that_writes_a_private_key(self):
        # The backup holds the new key at the same path.
        self.sb.write(".ssh/tarn_work_github", self.new_key[0], mode=0o600)
        self.sb.write(".ssh/tarn_work_github.pub", self.new_key[1], mode=0o644)
        self.sb.write(".ssh/config", "Host gh\n  IdentityFile ~/.ssh/tarn_work_github\n")
        self.assertEqual(self.sb.run("git", "backup").code, 0)
        for name, run in self.commands().items():
            for before, after in self.MODES:
                with self.subTest(command=name, mode=oct(before)):
                    self.sb.write(".ssh/tarn_work_github", self.old_key[0], mode=before)
                    r = run()
                    self.assertEqual(r.code, 0, r)
                    self.assertEqual(self.sb.read(".ssh/tarn_work_github"), self.new_key[0])
                    self.assertEqual(self.sb.mode(".ssh/tarn_work_github"), after)
                    self.assertEqual(self.sb.mode(".ssh/tarn_work_github.pub"), 0o644)

    def test_undo_puts_a_key_back_no_more_readable_than_0600(self):
        for before, after in self.MODES:
            with self.subTest(mode=oct(before)):
                self.sb.write(".ssh/tarn_work_github", self.old_key[0], mode=before)
                self.assertEqual(self.sb.run("git", "profile", "set", "work").code, 0)
                os.chmod(self.sb.path(".ssh/tarn_work_github"), 0o644)  # loosened since
                self.assertEqual(self.sb.run("git", "undo", stdin="yes\n").code, 0)
                self.assertEqual(self.sb.read(".ssh/tarn_work_github"), self.old_key[0])
                self.assertEqual(self.sb.mode(".ssh/tarn_work_github"), after)


def without_locks(entries):
    """A tree without the lock files a command leaves beside what it locked
    (they hold nothing), nor the folders' times, which making one changes."""
    return {rel: (mode, None if stat.S_ISDIR(mode) else mtime, content)
            for rel, (mode, mtime, content) in entries.items() if not rel.endswith(".lock")}


class DanglingLinks(UndoCase):
    """A file reached through a symbolic link into a folder that is gone (a
    dotfiles checkout moved away) cannot be written through. The change that
    would write it stops before its first write, its dry run says the same,
    and no undo set is saved."""

    LINKS = [(".gitconfig", "dotfiles/git/gitconfig"), (".ssh/config", "dotfiles/ssh/config")]

    def dangle(self, rel, target):
        os.remove(self.sb.path(rel))
        os.symlink(self.sb.path(target), self.sb.path(rel))

    def test_a_change_through_a_dangling_link_writes_nothing(self):
        for rel, target in self.LINKS:
            with self.subTest(link=rel):
                self.dangle(rel, target)
                before = without_locks(tree(self.sb.home))
                failure = f"Failed to apply profile: open {self.sb.path(rel)}: no such file or directory\n"
                for args in (["git", "profile", "set", "work", "--dry-run"], ["git", "profile", "set", "work"]):
                    r = self.sb.run(*args)
                    self.assertEqual((r.code, r.out, r.err), (1, "", failure), args)
                    self.assertEqual(without_locks(tree(self.sb.home)), before, args)
                    self.assertEqual(self.undo_sets(), [])
                # With the folder back, the same change writes through the link and keeps it.
                os.makedirs(os.path.dirname(self.sb.path(target)))
                r = self.sb.run("git", "profile", "set", "work")
                self.assertEqual(r.code, 0, r)
                self.assertTrue(os.path.islink(self.sb.path(rel)))
                self.assertEqual(len(self.undo_sets()), 1)
                # Back to the state of setUp for the next link.
                r = self.sb.run("git", "undo", stdin="yes\n")
                self.assertEqual(r.code, 0, r)
                os.remove(self.sb.path(rel))
                shutil.rmtree(self.sb.path("dotfiles"))
                if rel == ".gitconfig":
                    self.sb.git("config", "--global", "user.name", "Old Name")
                else:
                    self.sb.write(".ssh/config", "Host old\n  User o\n", mode=0o640)

    def test_an_ssh_folder_linked_to_nowhere_is_refused_by_the_run_and_its_dry_run(self):
        shutil.rmtree(self.sb.path(".ssh"))
        os.symlink(self.sb.path("dotfiles", "ssh"), self.sb.path(".ssh"))
        before = without_locks(tree(self.sb.home))
        ssh = self.sb.path(".ssh")
        for args, failure in (
                (["git", "profile", "set", "work", "--dry-run"],
                 f"Failed to apply profile: failed to write private key to {ssh}/tarn_work_github: open {ssh}: "
                 "no such file or directory\n"),
                (["git", "profile", "set", "work"],
                 f"Failed to apply profile: failed to lock SSH config: open {ssh}/config.lock: "
                 "no such file or directory\n")):
            r = self.sb.run(*args)
            self.assertEqual((r.code, r.out, r.err), (1, "", failure), args)
            self.assertEqual(without_locks(tree(self.sb.home)), before, args)
            self.assertEqual(self.undo_sets(), [])

    def test_undo_through_a_link_gone_dangling_puts_nothing_back(self):
        self.assertEqual(self.sb.run("git", "profile", "set", "work").code, 0)
        sets = self.undo_sets()
        self.dangle(".gitconfig", "dotfiles/git/gitconfig")
        before = without_locks(tree(self.sb.home))
        r = self.sb.run("git", "undo", stdin="yes\n")
        self.assertEqual(r.code, 1, r)
        self.assertTrue(r.err.endswith(f"open {self.sb.path('.gitconfig')}: no such file or directory\n"), r.err)
        self.assertNotIn("(yes/no)", r.out)  # a set that cannot be put back is not offered
        # The keys and the SSH configuration the set would put back are untouched, and the set is kept.
        self.assertEqual(without_locks(tree(self.sb.home)), before)
        self.assertEqual(self.undo_sets(), sets)

    def test_a_linked_ssh_folder_gone_stops_set_and_undo_before_anything(self):
        # ~/.ssh itself a link into a dotfiles folder that was moved away.
        self.assertEqual(self.sb.run("git", "profile", "set", "work").code, 0)
        sets = self.undo_sets()
        os.makedirs(self.sb.path("dotfiles.moved"))
        shutil.move(self.sb.path(".ssh"), self.sb.path("dotfiles.moved", "ssh"))
        os.symlink(os.path.join("dotfiles", "ssh"), self.sb.path(".ssh"))
        before = without_locks(tree(self.sb.home))
        # The run itself meets the folder first when it takes the SSH configuration's lock.
        failure = re.compile(re.escape(f"open {self.sb.path('.ssh')}") + r"(/config\.lock)?: no such file or directory\n$")
        for args, stdin in ((["git", "profile", "set", "work", "--dry-run"], None),
                            (["git", "profile", "set", "work"], None), (["git", "undo"], "yes\n")):
            with self.subTest(args=args):
                r = self.sb.run(*args, stdin=stdin)
                self.assertEqual(r.code, 1, r)
                self.assertRegex(r.err, failure)
                self.assertNotIn("(yes/no)", r.out)
                self.assertEqual(without_locks(tree(self.sb.home)), before)
                self.assertEqual(self.undo_sets(), sets)
        # With the folder back where the link leads, the undo goes through it and keeps it.
        os.rename(self.sb.path("dotfiles.moved"), self.sb.path("dotfiles"))
        r = self.sb.run("git", "undo", stdin="yes\n")
        self.assertEqual(r.code, 0, r)
        self.assertTrue(os.path.islink(self.sb.path(".ssh")))


class RestoreDryRunAndUndo(UndoCase):
    BACKED_UP = ("Host gh\n  HostName github.com\n  IdentityFile ~/.ssh/tarn_work_github\n"
                 "Host jump\n  HostName jump.example\n  IdentityFile ~/.ssh/id_extra\n  ProxyCommand nc %h %p\n")

    def setUp(self):
        super().setUp()
        # The backup: the old key pair, an extra key and the identity of then.
        self.sb.write(".ssh/config", self.BACKED_UP, mode=0o640)
        self.extra = self.keypair("extra", "ann@extra")
        self.sb.write(".ssh/id_extra", self.extra[0], mode=0o600)
        self.sb.write(".ssh/id_extra.pub", self.extra[1], mode=0o644)
        self.sb.git("config", "--global", "user.email", "then@example.com")
        r = self.sb.run("git", "backup")
        self.assertEqual(r.code, 0, r)
        # The machine since: another configuration and key, the extra key
        # gone, another identity.
        self.sb.write(".ssh/config", "Host mine\n  User m\n", mode=0o600)
        self.sb.write(".ssh/tarn_work_github", self.new_key[0], mode=0o600)
        self.sb.write(".ssh/tarn_work_github.pub", self.new_key[1], mode=0o640)
        os.remove(self.sb.path(".ssh/id_extra"))
        os.remove(self.sb.path(".ssh/id_extra.pub"))
        self.sb.git("config", "--global", "user.name", "Now Name")
        self.sb.git("config", "--global", "--unset", "user.email")

    def assertNoKeyText(self, result):
        self.assertNoSecret(result)
        for private in (self.old_key[0], self.extra[0]):
            for text in (result.out, result.err):
                self.assertNotIn(private.splitlines()[1], text)

    def test_dry_run_shows_the_restore_and_touches_nothing(self):
        before, kv, calls = tree(self.sb.home), self.sb.vault_kv(), len(self.sb.vault_calls())
        r = self.sb.run("git", "restore", "--dry-run", stdin="")
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.assertTrue(r.out.startswith("The restored configuration runs these programs:\n"
                                         "  ~/.ssh/config:7: ProxyCommand nc %h %p\n"), r.out)
        self.assertNotIn("Downloading", r.out)
        self.assertNotIn("(yes/no)", r.out)
        self.assertIn("-Host mine\n", r.out)
        self.assertIn("+Host gh\n", r.out)
        self.assertIn("+user.email=then@example.com\n", r.out)
        self.assertIn(self.old_key[2], r.out)  # the key that would come back, by fingerprint
        self.assertNoKeyText(r)
        self.assertEqual(tree(self.sb.home), before)  # bytes, modes and times
        self.assertEqual(self.sb.vault_kv(), kv)
        self.assertFalse(any(c[:2] == ["kv", "put"] for c in self.sb.vault_calls()[calls:]))
        self.assertEqual(self.undo_sets(), [])

    def test_dry_run_lists_refused_entries_on_stderr(self):
        # The backup's first key entry planted outside the SSH directory.
        base = "secret/tarn-cli/git/profiles/default/"
        generation = base + "generations/" + self.sb.vault_kv()[base + "current"]["generation"]
        self.sb.vault_seed(generation + "/keys/0",
                           {"private": self.old_key[0], "public": self.old_key[1], "path": "~/../evil"})
        before = tree(self.sb.home)
        r = self.sb.run("git", "restore", "--dry-run", stdin="")
        self.assertEqual(r.code, 0, r)
        self.assertEqual(r.err, 'Key "~/../evil" not restored: it does not name a file inside %s\n'
                         % self.sb.path(".ssh"))
        self.assertNoKeyText(r)
        self.assertEqual(tree(self.sb.home), before)

    def test_restore_through_a_dangling_gitconfig_link_writes_nothing(self):
        os.remove(self.sb.path(".gitconfig"))
        os.symlink(self.sb.path("dotfiles/gitconfig"), self.sb.path(".gitconfig"))
        before = without_locks(tree(self.sb.home))
        failure = f"open {self.sb.path('.gitconfig')}: no such file or directory\n"
        for args, stdin in ((["git", "restore", "--dry-run"], ""), (["git", "restore"], "yes\n")):
            r = self.sb.run(*args, stdin=stdin)
            self.assertEqual(r.code, 1, r)
            self.assertTrue(r.err.endswith(failure), r.err)
            self.assertNotIn("(yes/no)", r.out)
            self.assertNoKeyText(r)
            self.assertEqual(without_locks(tree(self.sb.home)), before, args)
            self.assertEqual(self.undo_sets(), [])

    def test_restore_then_undo_gives_back_every_file(self):
        def files():
            # The lock file stays once made; it holds nothing.
            return {rel: (mode, content) for rel, (mode, _, content) in tree(self.sb.path(".ssh")).items()
                    if rel != "config.lock"}
        before, identity = files(), self.identity()
        r = self.sb.run("git", "restore", stdin="yes\n")
        folder = self.assertSavedUndo(
            r, out="Downloading from Vault...\nThe restored configuration runs these programs:\n"
                   "  ~/.ssh/config:7: ProxyCommand nc %h %p\n"
                   "\u26a0\ufe0f  WARNING: This will OVERWRITE your current SSH config and keys!\n"
                   "Are you sure you want to continue? (yes/no): Applying settings...\n"
                   "Successfully restored profile 'default'\n  SSH Hosts: 2\n  SSH Keys: 2\n"
                   "  Git user.name: Old Name\n  Git user.email: then@example.com\n")
        self.assertEqual(self.sb.read(".ssh/config"), self.BACKED_UP)
        self.assertEqual(self.sb.read(".ssh/id_extra"), self.extra[0])
        self.assertEqual(self.sb.read(".ssh/tarn_work_github"), self.old_key[0])
        self.assertEqual(self.identity(), ("Old Name\n", "then@example.com\n"))
        self.assertTrue(os.path.isdir(folder))

        r = self.sb.run("git", "undo", stdin="yes\n")
        self.assertEqual(r.code, 0, r)
        self.assertNoKeyText(r)
        self.assertEqual(files(), before)  # bytes and modes; the extra key gone again
        self.assertEqual(self.identity(), identity)
        self.assertEqual(self.undo_sets(), [])


if __name__ == "__main__":
    harness.main()
