"""tarn git ssh generate and tarn git pat set: keys checked with the real ssh-keygen, hidden input through a pty."""
import fcntl
import os
import pty
import select
import shutil
import subprocess
import termios
import time

import harness

FOLDER = "secret/tarn-cli/git"
PATH = f"{FOLDER}/work/github"


class Generate(harness.TarnTestCase):
    def setUp(self):
        super().setUp()
        self.sb.vault_login()
        if not shutil.which("ssh-keygen"):
            self.skipTest("ssh-keygen not installed")

    def keygen(self, *args):
        return subprocess.run(["ssh-keygen", *args], capture_output=True, text=True, stdin=subprocess.DEVNULL)

    def test_types_load_in_openssh(self):
        cases = [([], "ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\n", "256"),
                 (["--type", "rsa"], "rsa", "-----BEGIN RSA PRIVATE KEY-----\n", "4096"),
                 (["-t", "rsa-2048"], "rsa-2048", "-----BEGIN RSA PRIVATE KEY-----\n", "2048")]
        for flags, word, armour, bits in cases:
            with self.subTest(word):
                r = self.sb.run("git", "ssh", "generate", "work", "github", *flags)
                self.assertEqual(r.code, 0, r)
                self.assertTrue(r.out.endswith(f"Generated {word} key pair and saved to {FOLDER}/work/github\n"), r.out)
                stored = self.sb.vault_kv()[PATH]
                self.assertEqual(set(stored), {"ssh_private_key", "ssh_public_key", "ssh_key_type"})
                self.assertEqual(stored["ssh_key_type"], word)
                self.assertTrue(stored["ssh_private_key"].startswith(armour))
                self.assertNotIn(stored["ssh_private_key"], r.out + r.err)
                key = os.path.join(self.sb.tmp, "key-" + word)
                with open(key, "w") as f:
                    f.write(stored["ssh_private_key"])
                os.chmod(key, 0o600)
                derived = self.keygen("-y", "-P", "", "-f", key)
                self.assertEqual(derived.returncode, 0, derived.stderr)
                self.assertEqual(derived.stdout, stored["ssh_public_key"])
                with open(key + ".pub", "w") as f:
                    f.write(stored["ssh_public_key"])
                self.assertEqual(self.keygen("-l", "-f", key + ".pub").stdout.split()[0], bits)

    def test_missing_libcrypto_is_a_clear_failure(self):
        # libcrypto is loaded on first use; hide it in a private mount namespace (the file reads as empty).
        lib = subprocess.run(["sh", "-c", "ldconfig -p | sed -n 's/.*libcrypto.so.3 (libc6,x86-64) => //p'"],
                             capture_output=True, text=True, stdin=subprocess.DEVNULL).stdout.split("\n")[0]
        unshare, mount = shutil.which("unshare"), shutil.which("mount")
        if not lib or not unshare or not mount or os.geteuid() != 0:
            self.skipTest("needs root, unshare, mount and libcrypto.so.3")
        script = '"$1" --bind /dev/null "$2" && shift 2 && exec "$@"'
        command = [unshare, "-m", "/bin/sh", "-c", script, "sh", mount, lib,
                   harness.TARN, "git", "ssh", "generate", "work", "github"]
        proc = subprocess.run(command, capture_output=True, text=True, env=self.sb.env(),
                              cwd=self.sb.home, stdin=subprocess.DEVNULL, timeout=60)
        if "mount" in proc.stderr and proc.returncode != 1:
            self.skipTest("cannot make a mount namespace here: " + proc.stderr)
        self.assertEqual(proc.stdout, "")
        self.assertEqual(proc.stderr, "Failed to generate key pair: failed to generate ed25519 key: cannot load "
                                      f"libcrypto: {lib}: file too short\n")
        self.assertEqual(proc.returncode, 1)
        self.assertNotIn(PATH, self.sb.vault_kv())

    def test_keeps_other_fields_and_replaces_the_old_pair(self):
        self.sb.vault_seed(PATH, {"user_name": "Ann", "pat": "tok", "gh_username": "ann-gh",
                                  "ssh_private_key": "OLD", "ssh_public_key": "OLD"})
        self.assertRun(self.sb.run("git", "ssh", "generate", "work", "github"))
        stored = self.sb.vault_kv()[PATH]
        self.assertEqual((stored["user_name"], stored["pat"], stored["gh_username"]), ("Ann", "tok", "ann-gh"))
        self.assertNotEqual(stored["ssh_private_key"], "OLD")

    def test_single_secret_profile_is_carried_over(self):
        self.sb.vault_seed(f"{FOLDER}/work", {"pat": "tok", "gh_username": "ann-gh"})
        self.assertRun(self.sb.run("git", "ssh", "generate", "work", "gitlab"))
        kv = self.sb.vault_kv()
        self.assertEqual(kv[PATH], {"pat": "tok", "gh_username": "ann-gh"})
        self.assertEqual(set(kv[f"{FOLDER}/work/gitlab"]), {"ssh_private_key", "ssh_public_key", "ssh_key_type"})
        self.assertRun(self.sb.run("git", "ssh", "generate", "solo", "github"), code=0)

    def test_unsupported_type_after_login_gate(self):
        self.sb.vault_login(valid=False)
        r = self.sb.run("git", "ssh", "generate", "work", "github", "-t", "RSA")
        self.assertEqual(r.code, 1)
        self.assertTrue(r.err.endswith("Failed to generate key pair: unsupported key type: RSA "
                                       "(supported: ed25519, rsa, rsa-2048)\n"), r.err)
        self.assertEqual([c["args"][0] for c in self.sb.vault_log()], ["token", "login"])
        self.assertNotIn(PATH, self.sb.vault_kv())

    def test_save_failure(self):
        self.sb.vault_fail([{"match": ["kv", "put"]}])
        r = self.sb.run("git", "ssh", "generate", "work", "github")
        self.assertEqual(r.code, 1)
        self.assertTrue(r.err.endswith("Failed to save to Vault: vault kv put failed: exit status 2\n"), r.err)

    def test_unsafe_names_refused_before_vault(self):
        for args, err in [(["work", "a/b"], 'invalid provider name "a/b"\n'),
                          ([".", "github"], 'invalid profile name "."\n')]:
            with self.subTest(args=args):
                self.assertRun(self.sb.run("git", "ssh", "generate", *args), out="", err=err, code=1)
        self.assertEqual(self.sb.vault_log(), [])


class PatSet(harness.TarnTestCase):
    PROMPT = "Enter PAT (input hidden): "

    def setUp(self):
        super().setUp()
        self.sb.vault_login()

    @staticmethod
    def _controlling_tty():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    @staticmethod
    def echo_on(fd):
        return bool(termios.tcgetattr(fd)[3] & termios.ECHO)

    def run_in_pty(self, typed, args=("git", "pat", "set", "work", "github")):
        """Runs tarn on a pseudo-terminal (its controlling terminal) and types `typed` once echo is off.
        Returns exit status, terminal output, stderr and whether echo was back on at the end."""
        master, slave = pty.openpty()
        proc = subprocess.Popen([harness.TARN, *args], stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                                env=self.sb.env(), cwd=self.sb.home, preexec_fn=self._controlling_tty)
        seen = b""
        deadline = time.time() + 30
        while (self.PROMPT.encode() not in seen or self.echo_on(slave)) and time.time() < deadline:
            if select.select([master], [], [], 0.05)[0]:
                seen += os.read(master, 4096)
        self.assertFalse(self.echo_on(slave), "echo still on at the prompt")
        os.write(master, typed.encode())
        while time.time() < deadline:
            if select.select([master], [], [], 0.2)[0]:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                seen += chunk
            elif proc.poll() is not None:
                break
        proc.wait(timeout=30)
        echo_after = self.echo_on(slave)
        os.close(slave)
        err = proc.stderr.read().decode()
        proc.stderr.close()
        os.close(master)
        return proc.returncode, seen.decode(errors="replace").replace("\r\n", "\n"), err, echo_after

    def test_hidden_input_is_trimmed_and_stored(self):
        self.sb.vault_seed(PATH, {"user_name": "Ann", "github_pat": "legacy"})
        code, out, err, echo = self.run_in_pty("  ghp_secret123 \n")
        self.assertEqual(code, 0, err)
        self.assertTrue(echo)
        self.assertTrue(out.startswith(self.PROMPT + "\n"), out)
        self.assertNotIn("ghp_secret123", out)
        self.assertTrue(out.endswith("PAT updated for profile 'work', provider 'github'\n"), out)
        self.assertEqual(self.sb.vault_kv()[PATH], {"user_name": "Ann", "github_pat": "legacy", "pat": "ghp_secret123"})

    def test_blank_input_is_refused(self):
        code, out, err, echo = self.run_in_pty("   \n")
        self.assertEqual((code, err, echo), (1, "PAT cannot be empty\n", True))
        self.assertNotIn(PATH, self.sb.vault_kv())

    def test_ctrl_c_restores_echo(self):
        code, out, err, echo = self.run_in_pty("ghp_half\x03")
        self.assertEqual(code, -2)  # ended by SIGINT
        self.assertTrue(echo)
        self.assertNotIn("ghp_half", out)
        self.assertNotIn(PATH, self.sb.vault_kv())

    def test_input_not_from_a_terminal_fails(self):
        for stdin in ["ghp_x\n", None]:
            with self.subTest(stdin=stdin):
                r = self.sb.run("git", "pat", "set", "work", "github", stdin=stdin)
                self.assertRun(r, out=self.PROMPT + "\n", err="Failed to read PAT: inappropriate ioctl for device\n",
                               code=1)
        self.assertNotIn(PATH, self.sb.vault_kv())


if __name__ == "__main__":
    harness.main()
