"""Files tarn replaces are written beside the old one and renamed over it: a write that runs into the file-size
limit (RLIMIT_FSIZE, with SIGXFSZ ignored so the write fails with EFBIG) leaves the old file byte-identical
and no temporary file behind."""
import os
import resource
import signal
import subprocess

import harness

LIMIT = 4096
FOLDER = "secret/tarn-cli/git"


def limited():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT, LIMIT))


class FileSizeLimit(harness.TarnTestCase):
    def run_limited(self, *args, stdin=None):
        proc = subprocess.run([harness.TARN, *args], input=stdin, capture_output=True, text=True,
                              env=self.sb.env(), cwd=self.sb.home, preexec_fn=limited, timeout=120)
        return harness.Result(proc)

    def entries(self, rel):
        return sorted(os.listdir(self.sb.path(rel)))

    def test_init_keeps_the_old_config(self):
        self.sb.vault_login()
        # The new file is larger than the limit, the old one well below it.
        servers = {f"server-{i:04d}": f"host-{i:04d}.internal.example" for i in range(200)}
        self.sb.vault_seed("secret/tarn-cli/config", servers)
        old = "vault_addr: http://old\nservers:\n  old: old.host\n"
        self.sb.write(".tarn/config.yaml", old, mode=0o640)
        r = self.run_limited("init", stdin="y\n")
        self.assertEqual(r.code, 1, r)
        path = self.sb.path(".tarn", "config.yaml")
        self.assertTrue(r.err.startswith("Failed to save config: "), r.err)
        self.assertTrue(r.err.endswith(": file too large\n"), r.err)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), old.encode())
        self.assertEqual(self.sb.mode(".tarn/config.yaml"), 0o640)
        self.assertEqual(self.entries(".tarn"), ["config.yaml"])

    def test_profile_set_keeps_the_old_key_file(self):
        self.sb.vault_login()
        body = ("A" * 70 + "\n") * 80
        big_key = "-----BEGIN OPENSSH PRIVATE KEY-----\n" + body + "-----END OPENSSH PRIVATE KEY-----\n"
        self.sb.vault_seed(f"{FOLDER}/work/github", {
            "user_name": "Ann", "user_email": "ann@example.com", "ssh_host": "gh-work", "ssh_hostname": "github.com",
            "ssh_private_key": big_key, "ssh_public_key": "ssh-ed25519 AAAAnew\n"})
        old_key, old_pub = "OLD PRIVATE KEY\n", "ssh-ed25519 AAAAold\n"
        self.sb.write(".ssh/tarn_work_github", old_key, mode=0o600)
        self.sb.write(".ssh/tarn_work_github.pub", old_pub, mode=0o644)
        r = self.run_limited("git", "profile", "set", "work")
        self.assertEqual(r.code, 1, r)
        self.assertTrue(r.err.endswith(": file too large\n"), r.err)
        self.assertEqual(self.sb.read(".ssh/tarn_work_github"), old_key)
        self.assertEqual(self.sb.read(".ssh/tarn_work_github.pub"), old_pub)
        # No temporary file is left; the lock file that serialises applies stays, empty.
        self.assertEqual(self.entries(".ssh"), ["config.lock", "tarn_work_github", "tarn_work_github.pub"])
        self.assertEqual(self.sb.read(".ssh/config.lock"), "")


if __name__ == "__main__":
    harness.main()
