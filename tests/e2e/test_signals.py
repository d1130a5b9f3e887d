"""A terminating signal while `vault kv put` runs: no file with a secret is left anywhere (the values go to the
client on its standard input, never through a file), and tarn ends by that signal. tarn runs in its own process
group and the signal goes to the whole group, as a terminal's Ctrl-C (SIGINT), Ctrl-\\ (SIGQUIT), hang-up
(SIGHUP), a service manager (SIGTERM) or an out-of-memory killer (SIGKILL, which nothing can catch) sends it."""
import json
import os
import select
import shutil
import signal
import subprocess
import time

import harness
import test_git_keys

FOLDER = "secret/tarn-cli/git"
SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGKILL]


class SignalDuringPut(harness.TarnTestCase):
    def setUp(self):
        super().setUp()
        self.sb.vault_login()
        self.sb.git("config", "--global", "user.name", "Ann Lee")
        self.sb.git("config", "--global", "user.email", "ann@example.com")
        self.sb.write(".ssh/config", "Host work\n  HostName git.example.com\n  IdentityFile ~/.ssh/id_work\n")
        key = "-----BEGIN OPENSSH PRIVATE KEY-----\nsecret\n-----END OPENSSH PRIVATE KEY-----\n"
        self.sb.write(".ssh/id_work", key, mode=0o600)
        self.sb.write(".ssh/id_work.pub", "ssh-ed25519 AAAAwork\n", mode=0o644)
        self.sb.vault_seed(f"{FOLDER}/work/github", {"pat": "ghp_stored", "user_name": "Ann"})
        with open(os.path.join(self.sb.vault_state, "slow.json"), "w") as f:
            json.dump([{"match": ["kv", "put"], "seconds": 60}], f)

    def waiting_put(self, deadline):
        marker = os.path.join(self.sb.vault_state, "waiting")
        while time.time() < deadline:
            if os.path.exists(marker):
                return True
            time.sleep(0.05)
        return False

    def leftovers(self):
        """Everything in the temporary folder: tarn puts nothing there."""
        return os.listdir(self.sb.tmp)

    def interrupt(self, start, sig):
        """Starts tarn with `start(preexec)`, waits for the slow put, signals tarn's process group."""
        marker = os.path.join(self.sb.vault_state, "waiting")
        if os.path.exists(marker):
            os.remove(marker)
        proc = start()
        try:
            self.assertTrue(self.waiting_put(time.time() + 30), "the put never started")
            # Not even while the put runs is a value in a file.
            self.assertEqual(self.leftovers(), [])
            os.killpg(proc.pid, sig)
            proc.wait(timeout=30)
        finally:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        return proc.returncode

    def plain(self, *args):
        def start():
            return subprocess.Popen([harness.TARN, *args], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, env=self.sb.env(), cwd=self.sb.home,
                                    start_new_session=True)
        return start

    def test_backup_and_gh_set(self):
        for name, start in [("backup", self.plain("git", "backup")),
                            ("gh set", self.plain("gh", "set", "work", "acct"))]:
            for sig in SIGNALS:
                with self.subTest(command=name, signal=sig.name):
                    code = self.interrupt(start, sig)
                    self.assertEqual(code, -sig, f"tarn did not end by {sig.name}")
                    self.assertEqual(self.leftovers(), [])
                    # The slow put never wrote.
                    self.assertEqual(self.sb.vault_kv()[f"{FOLDER}/work/github"],
                                     {"pat": "ghp_stored", "user_name": "Ann"})

    def test_pat_set_from_a_terminal(self):
        import pty
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                master, slave = pty.openpty()

                def start():
                    proc = subprocess.Popen([harness.TARN, "git", "pat", "set", "work", "github"], stdin=slave,
                                            stdout=slave, stderr=subprocess.DEVNULL, env=self.sb.env(),
                                            cwd=self.sb.home, preexec_fn=test_git_keys.PatSet._controlling_tty)
                    seen, deadline = b"", time.time() + 30
                    prompt = test_git_keys.PatSet.PROMPT.encode()
                    while (prompt not in seen or test_git_keys.PatSet.echo_on(slave)) and time.time() < deadline:
                        if select.select([master], [], [], 0.05)[0]:
                            seen += os.read(master, 4096)
                    os.write(master, b"ghp_new\n")
                    return proc
                try:
                    code = self.interrupt(start, sig)
                    self.assertEqual(code, -sig)
                    self.assertEqual(self.leftovers(), [])
                    # The terminal's echo is back after the signal.
                    self.assertTrue(test_git_keys.PatSet.echo_on(slave))
                finally:
                    os.close(slave)
                    os.close(master)

    def test_exit_status_from_a_shell(self):
        if not shutil.which("bash"):
            self.skipTest("bash not installed")
        marker = os.path.join(self.sb.vault_state, "waiting")
        status = os.path.join(self.sb.root, "status")
        proc = subprocess.Popen(["bash", "-c", f'"{harness.TARN}" gh set work acct; echo "status $?" > "{status}"'],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=self.sb.env(), cwd=self.sb.home, start_new_session=True)
        try:
            self.assertTrue(self.waiting_put(time.time() + 30))
            # The signal to tarn alone: the shell waits for it and reports how it ended.
            children = subprocess.run(["pgrep", "-P", str(proc.pid)], capture_output=True, text=True).stdout.split()
            self.assertEqual(len(children), 1, children)
            os.kill(int(children[0]), signal.SIGTERM)
            proc.wait(timeout=30)
        finally:
            # The stand-in's put may still be waiting in the group.
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            proc.wait()
        with open(status) as f:
            self.assertEqual(f.read(), f"status {128 + signal.SIGTERM}\n")
        self.assertEqual(self.leftovers(), [])
        self.assertTrue(os.path.exists(marker))

if __name__ == "__main__":
    harness.main()
