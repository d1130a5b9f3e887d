"""Independent vault client runs made side by side: the output is what one run after another prints, the first
failure in that order decides, nothing is left running, no secret is read twice, and a terminal shows progress."""
import json
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import time
import tty

import harness

ROOT = "secret/tarn-cli/git"
PRIV = "-----BEGIN OPENSSH PRIVATE KEY-----\nssh-ed25519 body\n-----END OPENSSH PRIVATE KEY-----\n"
PUB = "ssh-ed25519 AAAAlocal\n"
# The stand-in answers after a random moment, so runs made side by side end in no particular order.
JITTER = {"VAULT_STANDIN_JITTER": "0.06", "VAULT_STANDIN_NOW": "2026-01-01T00:00:00.000000Z"}
PROGRESS = re.compile(rb"\r(?:Reading from Vault|Vault\xec\x97\x90\xec\x84\x9c \xec\x9d\xbd\xeb\x8a\x94 \xec\xa4\x91) "
                      rb"(\d+)/(\d+)\x1b\[K|\r\x1b\[K")


class ParallelCase(harness.TarnTestCase):
    def setUp(self):
        super().setUp()
        self.sb.vault_login()
        self.sb.git("config", "--global", "user.name", "Ann Lee")
        self.sb.git("config", "--global", "user.email", "ann@example.com")

    def seed_profiles(self, folders=10):
        """Profiles of every kind gh list meets, listed as:
        gone/ p00/ .. p<n>/ profiles/ solo-a solo-b."""
        for i in range(folders):
            github = {"user_name": f"user{i}", "ssh_host": f"gh{i}"}
            if i % 3 != 1:
                github["gh_username"] = f"acct{i}"
            self.sb.vault_seed(f"{ROOT}/p{i:02d}/github", github)
            self.sb.vault_seed(f"{ROOT}/p{i:02d}/gitlab", {"user_name": f"lab{i}"})
        # Single secrets: listing them as folders fails with the client's own words on stderr.
        self.sb.vault_seed(f"{ROOT}/solo-a", {"gh_username": "solo-acct"})
        self.sb.vault_seed(f"{ROOT}/solo-b", {"user_name": "b"})
        # A profile whose only provider is deleted, and the backup area.
        self.sb.vault_seed(f"{ROOT}/gone/github", None)
        self.sb.vault_seed(f"{ROOT}/profiles/default/git", {"user.name": "x"})

    def seed_status_profile(self):
        """Profile "work" with five providers; the machine has keys for three of them."""
        for provider in ("bitbucket", "codeberg", "forge", "github", "gitlab"):
            self.sb.vault_seed(f"{ROOT}/work/{provider}", {
                "user_name": "Ann Lee" if provider != "forge" else "ann", "user_email": "ann@example.com",
                "ssh_host": provider, "ssh_private_key": PRIV if provider != "codeberg" else "OTHER",
                "ssh_public_key": PUB})
        for provider in ("codeberg", "forge", "github"):
            self.sb.write(f".ssh/tarn_work_{provider}", PRIV, mode=0o600)
            self.sb.write(f".ssh/tarn_work_{provider}.pub", PUB, mode=0o644)

    def run_with(self, parallel, *args, env=None, meet=None, **kw):
        """Runs tarn; meet: (client arguments, path prefix) of runs that must be seen side by side: the first
        two such runs wait (a minute at most) until both are under way at once."""
        extra = dict(JITTER)
        extra.update(env or {})
        if parallel is not None:
            extra["TARN_VAULT_PARALLEL"] = str(parallel)
        self.sb.clear_standin_log("vault")
        self.sb.vault_meet([{"match": meet[0], "prefix": meet[1], "count": 2}] if meet else [])
        return self.sb.run(*args, env=extra, **kw)

    def nothing_left_running(self):
        running = os.path.join(self.sb.vault_state, "running")
        return not os.path.isdir(running) or os.listdir(running) == []

    def overlapping(self):
        """Whether two logged vault runs were seen under way at once: one began while another was, or a
        meeting of runs was complete."""
        return any(e["peers"] or e.get("met") for e in self.sb.vault_log(timing=True))

    def kv_reads(self):
        return [tuple(e["args"][:2]) + (e["args"][-1],) for e in self.sb.vault_log()
                if e["args"][:2] in (["kv", "get"], ["kv", "list"])]


class SameOutputAsOneAtATime(ParallelCase):
    COMMANDS = [("gh", "list"), ("git", "profile", "list"), ("git", "sync", "status", "work")]
    # The listing of profiles is one client run, so there is nothing to run side by side.
    ONE_RUN = {("git", "profile", "list")}
    # The runs made side by side: every profile's, and the providers' of "work".
    SIDE_BY_SIDE = {("gh", "list"): (["kv"], ROOT + "/"),
                    ("git", "sync", "status", "work"): (["kv", "get"], ROOT + "/work/")}

    def test_commands_print_the_same_bytes_side_by_side(self):
        self.seed_profiles()
        self.seed_status_profile()
        for args in self.COMMANDS:
            with self.subTest(" ".join(args)):
                one = self.run_with(1, *args)
                self.assertFalse(self.overlapping(), "TARN_VAULT_PARALLEL=1 must run one at a time")
                self.assertEqual(one.code, 0, one)
                for parallel in (None, 3):
                    many = self.run_with(parallel, *args, meet=self.SIDE_BY_SIDE.get(args))
                    self.assertEqual((many.out, many.err, many.code), (one.out, one.err, one.code),
                                     f"TARN_VAULT_PARALLEL={parallel}")
                    if args in self.ONE_RUN:
                        self.assertEqual(len(self.sb.vault_log()), 1)
                    else:
                        self.assertTrue(self.overlapping(), f"TARN_VAULT_PARALLEL={parallel} ran one at a time")
                    self.assertTrue(self.nothing_left_running())

    def test_what_gh_list_prints(self):
        # The bytes themselves, so that the comparison above compares something.
        self.seed_profiles(folders=4)
        r = self.run_with(None, "gh", "list")
        self.assertRun(r, out="Profile -> gh username:\n"
                              "  p00                  -> acct0\n"
                              "  p01                  -> (not set)\n"
                              "  p02                  -> acct2\n"
                              "  p03                  -> acct3\n"
                              "  solo-a               -> solo-acct\n"
                              "  solo-b               -> (not set)\n",
                       err="")

    def test_no_secret_is_read_twice(self):
        self.seed_profiles()
        self.seed_status_profile()
        for args in self.COMMANDS:
            with self.subTest(" ".join(args)):
                r = self.run_with(None, *args)
                self.assertEqual(r.code, 0, r)
                reads = self.kv_reads()
                self.assertNotEqual(reads, [])
                self.assertEqual(len(reads), len(set(reads)), sorted(reads))


# A backup's entries live under a generation named by the time and a random part.
GENERATION = re.compile(r"\d{8}T\d{6}Z-[0-9a-f]{8}")


# The undo set a restore saves is named by the second it was made in.
UNDO_SET = re.compile(r"undo/\d{8}T\d{6}Z(-\d+)?")


def masked(run):
    def mask(text):
        return UNDO_SET.sub("undo/SET", GENERATION.sub("GENERATION", text))
    return mask(run.out), mask(run.err), run.code


class ChangesSideBySide(ParallelCase):
    """Commands that write or delete many entries: the same bytes with one run at a time and with eight."""

    def seed_ssh(self):
        """Twelve host blocks, every third naming one of four key pairs: 16 entries to write or read."""
        os.makedirs(self.sb.path(".ssh"), mode=0o700, exist_ok=True)
        blocks = []
        for i in range(12):
            block = f"Host h{i:02d}\n  HostName n{i:02d}.example.com\n  User u{i}\n"
            if i % 3 == 0:
                key = self.sb.path(f".ssh/id_k{i // 3}")
                subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", f"k{i}", "-f", key],
                               check=True, stdin=subprocess.DEVNULL)
                block += f"  IdentityFile ~/.ssh/id_k{i // 3}\n"
            blocks.append(block)
        self.sb.write(".ssh/config", "".join(blocks))

    def state(self):
        """The stored secrets and their version counts, to be put back with put_state."""
        saved = {}
        for name in ("kv.json", "versions.json"):
            path = os.path.join(self.sb.vault_state, name)
            if os.path.exists(path):
                with open(path) as f:
                    saved[name] = f.read()
            else:
                saved[name] = None
        return saved

    def put_state(self, saved):
        for name, text in saved.items():
            path = os.path.join(self.sb.vault_state, name)
            if text is None:
                if os.path.exists(path):
                    os.remove(path)
                continue
            with open(path, "w") as f:
                f.write(text)
        for name in os.listdir(self.sb.vault_state):
            if name.startswith("count."):
                os.remove(os.path.join(self.sb.vault_state, name))

    def restore_elsewhere(self, parallel):
        """Restores the default backup on a second machine sharing this Vault: (run, its files)."""
        other = harness.Sandbox()
        self.addCleanup(other.close)
        shutil.rmtree(other.vault_state)
        os.symlink(self.sb.vault_state, other.vault_state)
        extra = dict(JITTER)
        if parallel is not None:
            extra["TARN_VAULT_PARALLEL"] = str(parallel)
        self.sb.clear_standin_log("vault")
        r = other.run("git", "restore", stdin="yes\n", env=extra)
        files = {}
        if os.path.isdir(other.path(".ssh")):
            for n in sorted(os.listdir(other.path(".ssh"))):
                if n == "config" or n.startswith("id_"):
                    files[n] = other.read(".ssh/" + n)
        return r, files

    def test_backup_restore_and_profile_delete(self):
        self.seed_ssh()
        self.seed_status_profile()
        self.assertEqual(self.run_with(1, "git", "backup").code, 0)  # a generation for the next ones to replace
        start = self.state()
        generations = lambda: {m for path, fields in self.sb.vault_kv().items() if fields is not None
                               for m in GENERATION.findall(path)}

        def backup(parallel):
            self.put_state(start)
            r = self.run_with(parallel, "git", "backup",
                              meet=(["kv", "put"], "secret/tarn-cli/git/profiles/default/generations/")
                              if parallel != 1 else None)
            self.assertEqual(len(generations()), 1, "the replaced generation is left in Vault")
            return r

        def restore(parallel):
            r, files = self.restore_elsewhere(parallel)
            self.assertIn("config", files)
            self.assertEqual(len([n for n in files if n.startswith("id_k") and not n.endswith(".pub")]), 4)
            return r, files

        def delete(parallel):
            self.put_state(start)
            r = self.run_with(parallel, "git", "profile", "delete", "work", stdin="yes\n",
                              meet=(["kv", "metadata", "delete"], ROOT + "/work/") if parallel != 1 else None)
            self.assertFalse([p for p, fields in self.sb.vault_kv().items()
                              if p.startswith(f"{ROOT}/work") and fields is not None])
            return r

        for label, act in (("backup", backup), ("restore", restore), ("profile delete", delete)):
            with self.subTest(label):
                one = act(1)
                self.assertFalse(self.overlapping(), "TARN_VAULT_PARALLEL=1 must run one at a time")
                for parallel in (None, 8):
                    many = act(parallel)
                    if label == "restore":
                        (one_run, one_files), (many_run, many_files) = one, many
                        self.assertEqual(masked(many_run), masked(one_run))
                        self.assertEqual(one_run.code, 0, one_run)
                        self.assertEqual(many_files, one_files)
                        continue
                    self.assertEqual(one.code, 0, one)
                    self.assertEqual(masked(many), masked(one), f"TARN_VAULT_PARALLEL={parallel}")
                    self.assertTrue(self.overlapping(), f"TARN_VAULT_PARALLEL={parallel} ran one at a time")
                    self.assertTrue(self.nothing_left_running())

    def test_a_failed_write_in_the_middle_leaves_the_previous_backup(self):
        self.seed_ssh()
        self.assertEqual(self.run_with(1, "git", "backup").code, 0)
        good = self.state()
        _, before = self.restore_elsewhere(1)
        for n in (0, 2, 4):  # of five entries: the first, a middle and the last to be written
            results = []
            for parallel in (1, 8):
                with self.subTest(failing_put=n + 1, parallel=parallel):
                    self.put_state(good)
                    self.sb.vault_fail([{"match": ["kv", "put"], "after": n, "times": 1,
                                         "stderr": "Error writing data: permission denied\n"}])
                    r = self.run_with(parallel, "git", "backup")
                    self.sb.vault_fail([])
                    self.assertEqual(r.code, 1, r)
                    # Which put is the N-th to arrive differs side by side, and so does the output of the
                    # writes before it; the failure reported is the one a run one at a time reports.
                    results.append(r.err.splitlines()[-2:])
                    # Every entry written for the failed backup is removed, the pointer is as it was.
                    live = {p: f for p, f in self.sb.vault_kv().items() if f is not None}
                    self.assertEqual(live, {p: f for p, f in json.loads(good["kv.json"]).items() if f is not None})
                    self.assertTrue(self.nothing_left_running())
                    r, after = self.restore_elsewhere(parallel)
                    self.assertEqual(r.code, 0, r)
                    self.assertEqual(after, before)
            self.assertEqual(results[0], ["Error writing data: permission denied",
                                          "Failed to save to Vault: failed to save backup: vault kv put failed: "
                                          "exit status 2"])
            self.assertEqual(results[1], results[0])


class FailureInTheMiddle(ParallelCase):
    def test_first_failure_in_order_decides(self):
        # The third of five providers cannot be read (sealed server); the fourth fails too but is never the
        # one reported. Side by side, the later reads may have run; their output is not shown.
        self.seed_status_profile()
        self.sb.vault_fail([{"match": ["kv", "get"], "path": f"{ROOT}/work/forge", "server": "sealed"},
                            {"match": ["kv", "get"], "path": f"{ROOT}/work/github", "exit": 2,
                             "stderr": "Error: later failure\n"}])
        env = {"VAULT_ADDR": "https://vault.test:8200"}
        one = self.run_with(1, "git", "sync", "status", "work", env=env)
        self.assertRun(one, out="", code=1, err=(
            "Error making API request.\n\n"
            "URL: GET https://vault.test:8200/v1/sys/internal/ui/mounts/secret/tarn-cli/git/work/forge\n"
            "Code: 503. Errors:\n\n* Vault is sealed\n"
            "Failed to compare profile: failed to load provider forge: vault kv get failed: exit status 2\n"))
        self.assertNotIn(f"{ROOT}/work/github", [c[-1] for c in self.sb.vault_calls()])
        for _ in range(3):
            many = self.run_with(8, "git", "sync", "status", "work", env=env)
            self.assertEqual((many.out, many.err, many.code), (one.out, one.err, one.code))
            self.assertTrue(self.nothing_left_running(), "a vault run outlived tarn")

    def test_gh_list_drops_the_failing_profile_as_before(self):
        self.seed_profiles()
        self.sb.vault_fail([{"match": ["kv", "get"], "path": f"{ROOT}/p04/gitlab", "server": "unreachable"},
                            {"match": ["kv", "list"], "path": f"{ROOT}/p07", "exit": 2,
                             "stderr": "Error listing: stand-in told to fail\n"}])
        one = self.run_with(1, "gh", "list")
        self.assertNotIn("p04", one.out)
        self.assertIn("dial tcp", one.err)
        many = self.run_with(8, "gh", "list")
        self.assertEqual((many.out, many.err, many.code), (one.out, one.err, one.code))
        self.assertTrue(self.nothing_left_running())


class FailingWrite(ParallelCase):
    def test_a_backup_with_a_failing_write_prints_what_one_at_a_time_prints(self):
        # Six key pairs: a backup writes the configuration and six keys side
        # by side. The fourth write to reach Vault fails (and, side by side,
        # the fifth too); one at a time the fourth is the last one made.
        self.sb.git("config", "--global", "user.name", "Ada")
        config = ""
        for i in range(6):
            path = self.sb.path(".ssh", f"id_{i}")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", str(i), "-f", path], check=True,
                           stdin=subprocess.DEVNULL)
            config += f"Host h{i}\n  IdentityFile ~/.ssh/id_{i}\n"
        self.sb.write(".ssh/config", config)
        self.assertEqual(self.sb.run("git", "backup").code, 0)  # a backup to replace
        results = []
        for parallel in (1, 8, 8, 8):
            for name in os.listdir(self.sb.vault_state):
                if name.startswith("count."):
                    os.remove(os.path.join(self.sb.vault_state, name))
            self.sb.vault_fail([{"match": ["kv", "put"], "after": 3, "times": 2, "exit": 2,
                                 "stderr": "Error writing data: stand-in told to fail\n"}])
            results.append(self.run_with(parallel, "git", "backup"))
        one = results[0]
        self.assertRun(one, out="Scanning SSH config and Git settings...\nUploading to Vault...\n",
                       err="Error writing data: stand-in told to fail\n"
                           "Failed to save to Vault: failed to save backup: vault kv put failed: exit status 2\n",
                       code=1)
        for many in results[1:]:
            self.assertEqual((many.out, many.err, many.code), (one.out, one.err, one.code))
        self.assertTrue(self.nothing_left_running())


class Setting(ParallelCase):
    def test_invalid_values_warn_and_use_eight(self):
        self.seed_profiles(folders=2)
        base = self.run_with(None, "gh", "list")
        self.assertEqual(base.code, 0, base)
        for value in ("0", "abc", "65", "-1", " 8", "1.5", "99999999999999999999"):
            with self.subTest(value=value):
                r = self.run_with(value, "gh", "list")
                quoted = json.dumps(value)
                self.assertRun(r, out=base.out, code=0, err=f"Ignoring TARN_VAULT_PARALLEL={quoted}: it must be a "
                                                            f"whole number from 1 to 64; using 8\n" + base.err)
        r = self.run_with("x", "gh", "list", lang="ko_KR.UTF-8")
        self.assertTrue(r.err.startswith('TARN_VAULT_PARALLEL="x" 값을 무시합니다'), r.err)
        for value in ("1", "08", "64", ""):
            with self.subTest(value=value):
                self.assertRun(self.run_with(value, "gh", "list"), out=base.out, err=base.err)


class ProgressOnATerminal(ParallelCase):
    def run_on_pty(self, *args, parallel=None, lang="en_US.UTF-8"):
        """Runs tarn with stderr on a pseudo-terminal (raw, so bytes pass unchanged); returns (stdout, terminal)."""
        master, slave = pty.openpty()
        tty.setraw(slave)
        extra = dict(JITTER)
        if parallel is not None:
            extra["TARN_VAULT_PARALLEL"] = str(parallel)
        try:
            proc = subprocess.Popen([harness.TARN, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=slave, env=self.sb.env(lang=lang, extra=extra), cwd=self.sb.home)
            os.close(slave)
            slave = None
            seen = b""
            while True:
                ready = select.select([master], [], [], 60)[0]
                if not ready:
                    break
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # the last holder of the terminal is gone
                    break
                if not chunk:
                    break
                seen += chunk
            out = proc.stdout.read().decode()
            proc.stdout.close()
            proc.wait(timeout=60)
            self.assertEqual(proc.returncode, 0)
            return out, seen
        finally:
            if slave is not None:
                os.close(slave)
            os.close(master)

    def test_one_line_updated_in_place_and_erased(self):
        self.seed_profiles(folders=8)  # 11 profiles (and the backups' folder, not one): far more than ten runs
        plain = self.sb.run("gh", "list", env=JITTER)
        for parallel, lang, text in ((None, "en_US.UTF-8", b"Reading from Vault"),
                                     (1, "en_US.UTF-8", b"Reading from Vault"),
                                     (None, "ko_KR.UTF-8", "Vault에서 읽는 중".encode())):
            with self.subTest(parallel=parallel, lang=lang):
                out, seen = self.run_on_pty("gh", "list", parallel=parallel, lang=lang)
                if lang.startswith("en"):
                    self.assertEqual(out, plain.out)
                marks = [m for m in PROGRESS.finditer(seen)]
                counts = [(int(m.group(1)), int(m.group(2))) for m in marks if m.group(1)]
                self.assertTrue(seen.startswith(b"\r" + text + b" 0/11\x1b[K"), seen)
                self.assertEqual(counts[-1], (11, 11))
                self.assertEqual([c for c, _ in counts], sorted(c for c, _ in counts))
                self.assertTrue(seen.endswith(b"\r\x1b[K"), seen[-40:])
                # Without the progress marks the terminal got exactly the plain stderr.
                if lang.startswith("en"):
                    self.assertEqual(PROGRESS.sub(b"", seen).decode(), plain.err)

    def test_few_runs_show_nothing(self):
        # Two profiles: the login check, the listing and two runs each, eight in all.
        for name in ("a", "b"):
            self.sb.vault_seed(f"{ROOT}/{name}/github", {"gh_username": name})
        plain = self.sb.run("gh", "list", env=JITTER)
        out, seen = self.run_on_pty("gh", "list")
        self.assertEqual((out, seen.decode()), (plain.out, plain.err))
        self.assertEqual(out, "Profile -> gh username:\n  a                    -> a\n  b                    -> b\n")


class SignalDuringParallelWrites(ParallelCase):
    def test_ctrl_c_during_backup_leaves_no_value_file_and_no_run(self):
        hosts = "".join(f"Host h{i}\n  HostName h{i}.example.com\n  IdentityFile ~/.ssh/k{i}\n" for i in range(10))
        self.sb.write(".ssh/config", hosts)
        for i in range(10):
            self.sb.write(f".ssh/k{i}", PRIV, mode=0o600)
            self.sb.write(f".ssh/k{i}.pub", PUB, mode=0o644)
        with open(os.path.join(self.sb.vault_state, "slow.json"), "w") as f:
            json.dump([{"match": ["kv", "put"], "seconds": 60}], f)
        running = os.path.join(self.sb.vault_state, "running")
        proc = subprocess.Popen([harness.TARN, "git", "backup"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=self.sb.env(extra={"TARN_VAULT_PARALLEL": "8"}),
                                cwd=self.sb.home, start_new_session=True)
        try:
            # Eleven entries to write, eight at once: the signal comes while eight puts are under way.
            deadline = time.time() + 60
            while not (os.path.isdir(running) and len(os.listdir(running)) >= 8) and time.time() < deadline:
                time.sleep(0.05)
            self.assertEqual(len(os.listdir(running)), 8, "the writers never were under way together")
            # The values are on the clients' standard input, in no file.
            self.assertEqual(os.listdir(self.sb.tmp), [])
            os.killpg(proc.pid, signal.SIGINT)  # Ctrl-C: the whole foreground group
            proc.wait(timeout=60)
        finally:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        self.assertEqual(proc.returncode, -signal.SIGINT)
        self.assertEqual(os.listdir(self.sb.tmp), [])
        deadline = time.time() + 10
        while not self.nothing_left_running() and time.time() < deadline:
            time.sleep(0.05)
        self.assertTrue(self.nothing_left_running(), "a vault run outlived Ctrl-C")


if __name__ == "__main__":
    harness.main()
