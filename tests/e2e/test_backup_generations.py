"""Generations of a backup in Vault: an interrupted backup, two backups of one
name at once, and what the next backup leaves behind. The moment that matters
(the pointer's write) is held by the vault stand-in until the test makes a
marker file; real git and ssh-keygen."""
import json
import os
import signal
import subprocess
import time

import harness

BASE = "secret/tarn-cli/git/profiles/default/"
POINTER = BASE + "current"


class Generations(harness.TarnTestCase):
    def setUp(self):
        super().setUp()
        self.sb.vault_login()
        self.sb.git("config", "--global", "user.name", "Ada")
        self.sb.git("config", "--global", "user.email", "ada@example.com")
        path = self.sb.path(".ssh", "id_work")
        os.makedirs(os.path.dirname(path))
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "work", "-f", path], check=True,
                       stdin=subprocess.DEVNULL)
        self.sb.write(".ssh/config", "Host work\n  HostName git.example.com\n  IdentityFile ~/.ssh/id_work\n")
        self.private = self.sb.read(".ssh/id_work")

    def hold_pointer_write(self, times=None):
        rule = {"match": ["kv", "put"], "path": POINTER, "until": "go"}
        if times is not None:
            rule["times"] = times
        with open(os.path.join(self.sb.vault_state, "slow.json"), "w") as f:
            json.dump([rule], f)

    def release(self):
        open(os.path.join(self.sb.vault_state, "go"), "w").close()

    def start_backup(self):
        """tarn git backup in a process group of its own (as a shell's job), once its pointer write waits."""
        proc = subprocess.Popen([harness.TARN, "git", "backup"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=self.sb.env(), cwd=self.sb.home, start_new_session=True)
        def stop():
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGKILL)
            proc.communicate()
        self.addCleanup(stop)
        marker = os.path.join(self.sb.vault_state, "waiting")
        deadline = time.time() + 60
        while not os.path.exists(marker):
            self.assertIsNone(proc.poll(), "the backup ended before its pointer write")
            self.assertLess(time.time(), deadline, "the pointer write never started")
            time.sleep(0.02)
        os.remove(marker)
        return proc

    def stored_versions(self):
        """Every version of every path the stand-in keeps, current or not."""
        p = os.path.join(self.sb.vault_state, "versions.json")
        versions = {}
        if os.path.exists(p):
            with open(p) as f:
                versions = json.load(f)
        kv = self.sb.vault_kv()
        return {path: versions.get(path, [kv.get(path)]) for path in set(kv) | set(versions)}

    def assertOnlyTheCurrentGeneration(self):
        current = BASE + "generations/" + self.sb.vault_kv()[POINTER]["generation"] + "/"
        for path, versions in self.stored_versions().items():
            if path.startswith(BASE + "generations/"):
                self.assertTrue(path.startswith(current), f"{path} outlived the backup that wrote it")
        holding_key = [p for p, vs in self.stored_versions().items()
                       if any(v and v.get("private") == self.private for v in vs)]
        self.assertEqual(len(holding_key), 1, holding_key)
        self.assertTrue(holding_key[0].startswith(current))

    def test_a_backup_stopped_before_its_switch_leaves_no_key_once_the_next_is_done(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGKILL):
            with self.subTest(signal=sig.name):
                self.hold_pointer_write()
                proc = self.start_backup()
                os.killpg(proc.pid, sig)
                proc.wait(timeout=60)
                self.assertNotEqual(proc.returncode, 0)
                os.remove(os.path.join(self.sb.vault_state, "slow.json"))
                # The stopped backup's entries, the private key among them, are in Vault...
                generations = {p.split("/")[6] for p in self.sb.vault_kv() if p.startswith(BASE + "generations/")}
                self.assertTrue(generations)
                # ... until the next backup of the name is current.
                r = self.sb.run("git", "backup")
                self.assertEqual((r.code, r.err), (0, ""), r)
                self.assertOnlyTheCurrentGeneration()
                restored = self.sb.run("git", "restore", stdin="yes\n")
                self.assertEqual(restored.code, 0, restored)
                self.assertEqual(self.sb.read(".ssh/id_work"), self.private)

    def test_a_policy_that_refuses_destroy_has_each_generation_tried_once(self):
        self.sb.vault_fail([{"match": ["kv", "metadata", "delete"], "server": "denied"}])
        warning = ("Warning: Vault did not allow destroying the replaced generations of backup 'default'; they are "
                   "deleted, but their earlier versions (keys included) stay recoverable by the server's "
                   "administrators\n")
        tried = []
        for round_ in range(4):
            self.sb.clear_standin_log("vault")
            r = self.sb.run("git", "backup")
            self.assertEqual(r.code, 0, r)
            self.assertEqual(r.err.count(warning), 1 if round_ else 0, r.err)
            tried.append(len([c for c in self.sb.vault_log() if c["args"][:3] == ["kv", "metadata", "delete"]]))
        # One destroy asked for per backup, of the generation it replaced; never again.
        self.assertEqual(tried, [0, 1, 1, 1])
        generations = {p.split("/")[6] for p in self.stored_versions() if p.startswith(BASE + "generations/")}
        self.assertEqual(len(generations), 4)
        current = self.sb.vault_kv()[POINTER]["generation"]
        for path, value in self.sb.vault_kv().items():
            if path.startswith(BASE + "generations/") and current not in path:
                self.assertIsNone(value, f"{path} is not deleted")

        # A generation a stopped backup left is still handled: deleted in turn.
        self.hold_pointer_write()
        proc = self.start_backup()
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait(timeout=60)
        os.remove(os.path.join(self.sb.vault_state, "slow.json"))
        r = self.sb.run("git", "backup")
        self.assertEqual(r.code, 0, r)
        self.assertEqual(r.err.count(warning), 1, r.err)
        current = self.sb.vault_kv()[POINTER]["generation"]
        for path, value in self.sb.vault_kv().items():
            if path.startswith(BASE + "generations/") and current not in path:
                self.assertIsNone(value, f"{path} is not deleted")

    def test_of_two_backups_at_once_one_is_current_and_nothing_of_the_other_stays(self):
        self.assertEqual(self.sb.run("git", "backup").code, 0)
        self.hold_pointer_write(times=1)
        first = self.start_backup()
        # The second backup runs whole while the first waits to switch.
        second = self.sb.run("git", "backup")
        self.assertEqual((second.code, second.err), (0, ""), second)
        current = self.sb.vault_kv()[POINTER]["generation"]
        self.release()
        out, err = first.communicate(timeout=60)
        self.assertEqual(first.returncode, 1)
        self.assertEqual(out.decode(), "Scanning SSH config and Git settings...\nUploading to Vault...\n")
        self.assertEqual(err.decode(), 'Failed to save to Vault: failed to save backup: another backup named "default" '
                                       "was saved at the same time; this one was not kept\n")
        self.assertEqual(self.sb.vault_kv()[POINTER]["generation"], current)
        self.assertOnlyTheCurrentGeneration()

    def test_the_client_tables_stay_off_stdout(self):
        # A backup replacing another writes entries and removes the old ones:
        # the client's "==== Secret Path ====" tables and "Success! Data deleted"
        # lines are not the user's.
        self.assertEqual(self.sb.run("git", "backup").code, 0)
        r = self.sb.run("git", "backup")
        self.assertRun(r, out="Scanning SSH config and Git settings...\nUploading to Vault...\n"
                              "Successfully backed up profile 'default'\n  SSH Hosts: 1\n  SSH Keys: 1\n"
                              "  Git user.name: Ada\n  Git user.email: ada@example.com\n", err="")


if __name__ == "__main__":
    harness.main()
