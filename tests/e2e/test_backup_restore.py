"""tarn git backup / tarn git restore with the real git, ssh-keygen and ssh -G."""
import json
import os
import shutil
import stat
import subprocess
import unittest

import harness

BASE = "secret/tarn-cli/git/profiles/"
WARNING = "\u26a0\ufe0f  WARNING: This will OVERWRITE your current SSH config and keys!\n"
CONFIRM = "Are you sure you want to continue? (yes/no): "
DOWNLOADING = "Downloading from Vault...\n"
APPLYING = "Applying settings...\n"
STRACE = shutil.which("strace")


SSH = shutil.which("ssh")
NOBODY = 65534
SEALED = ("Error making API request.\n\n"
          "URL: GET https://vault.example:8200/v1/sys/internal/ui/mounts/secret/tarn-cli/git/profiles/default/current\n"
          "Code: 503. Errors:\n\n* Vault is sealed\n")


def read_bytes(sb, rel):
    with open(sb.path(rel), "rb") as f:
        return f.read()


def summary(verb, name, hosts, keys, user, email):
    return (f"Successfully {verb} profile '{name}'\n  SSH Hosts: {hosts}\n  SSH Keys: {keys}\n"
            f"  Git user.name: {user}\n  Git user.email: {email}\n")


class BackupRestore(harness.TarnTestCase):
    def setUp(self):
        super().setUp()
        self.sb.vault_login()

    # helpers ---------------------------------------------------------------
    def identity(self, sb=None, name="Ada Lovelace", email="ada@example.com"):
        sb = sb or self.sb
        sb.git("config", "--global", "user.name", name)
        sb.git("config", "--global", "user.email", email)

    def keygen(self, rel, sb=None):
        sb = sb or self.sb
        path = sb.path(rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", rel, "-f", path], check=True,
                       stdin=subprocess.DEVNULL)
        return path

    def fresh_sandbox(self):
        """A second machine: its own HOME, the first one's Vault."""
        other = harness.Sandbox()
        self.addCleanup(other.close)
        shutil.rmtree(other.vault_state)
        os.symlink(self.sb.vault_state, other.vault_state)
        return other

    def kv_paths(self, name="default"):
        return sorted(p for p, v in self.sb.vault_kv().items() if p.startswith(BASE + name + "/") and v is not None)

    def pointer(self, name="default"):
        return self.sb.vault_kv()[BASE + name + "/current"]

    def generation(self, name="default"):
        return BASE + name + "/generations/" + self.pointer(name)["generation"]

    def kv_gets(self):
        return [c for c in self.sb.vault_calls() if c[:2] == ["kv", "get"]]

    def backup(self, *args):
        r = self.sb.run("git", "backup", *args)
        self.assertEqual(r.code, 0, r)
        return r

    def restore(self, sb=None, *args, stdin="yes\n"):
        return (sb or self.sb).run("git", "restore", *args, stdin=stdin)

    def ssh_resolve(self, sb, host):
        r = subprocess.run([SSH, "-G", "-F", sb.path(".ssh/config"), host], capture_output=True, text=True,
                           stdin=subprocess.DEVNULL, env=sb.env(extra={"PATH": os.environ.get("PATH", "/usr/bin")}))
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout

    # backup ----------------------------------------------------------------
    def test_three_blocks_with_one_identity_file(self):
        self.identity()
        self.keygen(".ssh/id_work")
        self.sb.write(".ssh/config",
                      "Host one\n  HostName srv1\n  IdentitiesOnly yes\n"
                      "Host two\n  HostName srv2\n  User git\n  IdentityFile ~/.ssh/id_work\n"
                      "Host three\n  Port 2222\n")
        r = self.backup()
        self.assertTrue(r.out.startswith("Scanning SSH config and Git settings...\nUploading to Vault...\n"), r.out)
        self.assertTrue(r.out.endswith(summary("backed up", "default", 3, 1, "Ada Lovelace", "ada@example.com")), r.out)
        # Reading the pointer a first backup does not have yet is not worth a word.
        self.assertEqual(r.err, "")
        gen = self.generation()
        self.assertEqual(self.kv_paths(), [BASE + "default/current", gen + "/files/0", gen + "/keys/0"])
        kv = self.sb.vault_kv()
        self.assertEqual(self.pointer(), {"format": "2", "generation": gen.rsplit("/", 1)[1], "files": "1",
                                          "keys": "1", "user.name": "Ada Lovelace", "user.email": "ada@example.com"})
        self.assertEqual(kv[gen + "/files/0"], {"path": "~/.ssh/config", "text": self.sb.read(".ssh/config")})
        self.assertEqual(kv[gen + "/keys/0"], {"private": self.sb.read(".ssh/id_work"),
                                               "public": self.sb.read(".ssh/id_work.pub"), "path": "~/.ssh/id_work"})
        # The pointer is the last write: nothing of the new generation is read
        # before it names it.
        # It is check-and-set against the version read (none yet: 0).
        puts = [c[2:4] for c in self.sb.vault_calls() if c[:2] == ["kv", "put"]]
        self.assertEqual(puts[-1], ["-cas=0", BASE + "default/current"])

    def test_shared_identity_file_is_stored_once(self):
        self.keygen(".ssh/shared")
        self.sb.write(".ssh/config", "Host a\n  IdentityFile ~/.ssh/shared\nHost b\n  IdentityFile %d/.ssh/shared\n")
        r = self.backup("team")
        self.assertTrue(r.out.endswith(summary("backed up", "team", 2, 1, "", "")), r.out)
        self.assertEqual(self.sb.vault_kv()[self.generation("team") + "/keys/0"]["private"], self.sb.read(".ssh/shared"))

    def test_no_ssh_config_stores_only_the_identity(self):
        self.identity()
        r = self.backup()
        self.assertTrue(r.out.endswith(summary("backed up", "default", 0, 0, "Ada Lovelace", "ada@example.com")), r.out)
        self.assertEqual(self.kv_paths(), [BASE + "default/current"])

    def test_backup_failures(self):
        unreadable = self.sb.path(".ssh/k")

        def unreadable_key():
            self.sb.write(".ssh/config", "Host a\n  IdentityFile ~/.ssh/k\n")
            os.symlink(unreadable, unreadable)  # a link to itself: opening it fails

        def vault_refuses():
            self.sb.write(".ssh/config", "Host a\n")
            self.sb.vault_fail([{"match": ["kv", "put"], "stderr": "refused\n"}])

        def unclosed_quote():
            self.sb.write(".ssh/config", "Host a\n  ProxyCommand \"nc %h %p\n")

        def pointer_unreadable():
            self.sb.write(".ssh/config", "Host a\n")
            self.sb.vault_fail([{"match": ["kv", "get"], "path": BASE + "default/current", "stderr": SEALED}])

        cases = [
            ("a line the client cannot read", unclosed_quote,
             "Failed to backup settings: failed to parse SSH config: %s: line 2 has an unclosed quote\n"
             % self.sb.path(".ssh/config")),
            ("a key file that exists and cannot be read", unreadable_key,
             "Failed to backup settings: failed to read private key %s: open %s: too many levels of symbolic links\n"
             % (unreadable, unreadable)),
            ("vault refuses the write", vault_refuses,
             "refused\nFailed to save to Vault: failed to save backup: vault kv put failed: exit status 2\n"),
            # Only "absent" is an expected answer; a sealed server's text is shown.
            ("vault cannot read the current backup", pointer_unreadable,
             SEALED + "Failed to save to Vault: failed to read the current backup: vault kv get failed: exit status 2\n"),
        ]
        for name, arrange, err in cases:
            with self.subTest(name):
                arrange()
                r = self.sb.run("git", "backup")
                self.assertRun(r, err=err, code=1)
                self.assertEqual(self.kv_paths(), [])
                self.sb.vault_fail([])

    def test_files_that_are_not_key_files_are_skipped_and_named(self):
        self.identity()
        real = self.keygen(".ssh/real")
        fifo, zero, big = self.sb.path(".ssh/fifo"), self.sb.path(".ssh/zero"), self.sb.path(".ssh/big")
        os.mkfifo(fifo, 0o600)
        os.symlink("/dev/zero", zero)
        with open(big, "wb") as f:
            f.truncate(1024 * 1024 + 1)
        self.sb.write(".ssh/config", "Host a\n  IdentityFile ~/.ssh/fifo\nHost b\n  IdentityFile /dev/zero\n"
                                     "Host c\n  IdentityFile ~/.ssh/zero\nHost d\n  IdentityFile ~/.ssh/big\n"
                                     "Host e\n  IdentityFile ~/.ssh/real\n")
        # A FIFO nobody writes to would block a plain read for ever.
        r = self.sb.run("git", "backup", timeout=60)
        self.assertEqual(r.code, 0, r)
        kept = " (the configuration line is kept)\n"
        self.assertEqual(r.err, "".join(f"Key file {p} not backed up: it is not a regular file{kept}"
                                        for p in (fifo, "/dev/zero", zero)) +
                         f"Key file {big} not backed up: it is larger than 1048576 bytes, far more than any key{kept}")
        self.assertIn("SSH Keys: 1\n", r.out)
        keys = [v for p, v in self.sb.vault_kv().items() if "/keys/" in p]
        self.assertEqual([(k["path"], k["private"]) for k in keys], [("~/.ssh/real", open(real).read())])
        r = self.sb.run("git", "backup", timeout=60, lang="ko_KR.UTF-8")
        self.assertIn("일반 파일이 아닙니다", r.err)

    def test_unreadable_configuration_fails_and_writes_nothing(self):
        # Root reads any file: as root, the backup runs as an ordinary user
        # owning the sandbox.
        user = None
        if os.geteuid() == 0:
            self.assertTrue(shutil.which("setpriv"), "setpriv is needed to run as an ordinary user")
            user = NOBODY
        config, included = self.sb.path(".ssh/config"), self.sb.path(".ssh/conf.d/work")
        cases = [
            ("the configuration file", config),
            ("an included file", included),
        ]
        for name, unreadable in cases:
            with self.subTest(name):
                self.sb.write(".ssh/config", "Include conf.d/*\nHost a\n  HostName srv-a\n")
                self.sb.write(".ssh/conf.d/work", "Host w\n  HostName srv-w\n")
                if user is not None:
                    self.sb.give_to(user)
                os.chmod(unreadable, 0)
                r = self.sb.run("git", "backup", user=user)
                os.chmod(unreadable, 0o600)
                self.assertRun(r, out="Scanning SSH config and Git settings...\n",
                               err="Failed to backup settings: failed to parse SSH config: open %s: permission denied\n"
                               % unreadable, code=1)
                self.assertEqual(self.kv_paths(), [])
                self.assertFalse(any(c[:2] == ["kv", "put"] for c in self.sb.vault_calls()))

    def test_a_setup_behind_a_dangling_link_keeps_the_good_backup(self):
        # A dotfiles folder moved away: the setup reads as nothing, which must
        # not replace the backup that holds it.
        self.sb.write("dotfiles/ssh/config", "Host a\n  HostName srv-a\n")
        for rel, target in ((".ssh", "dotfiles/ssh"), (".ssh/config", "dotfiles/ssh/config")):
            with self.subTest(link=rel):
                if os.path.islink(self.sb.path(".ssh")):
                    os.remove(self.sb.path(".ssh"))
                elif os.path.isdir(self.sb.path(".ssh")):
                    shutil.rmtree(self.sb.path(".ssh"))
                os.makedirs(os.path.dirname(self.sb.path(rel)), exist_ok=True)
                os.symlink(self.sb.path(target), self.sb.path(rel))
                r = self.sb.run("git", "backup")
                self.assertEqual(r.code, 0, r)
                stored = self.sb.vault_kv()
                os.rename(self.sb.path("dotfiles"), self.sb.path("dotfiles.moved"))
                r = self.sb.run("git", "backup")
                os.rename(self.sb.path("dotfiles.moved"), self.sb.path("dotfiles"))
                self.assertRun(r, out="Scanning SSH config and Git settings...\n",
                               err="Failed to backup settings: failed to read SSH config: open %s: "
                                   "no such file or directory\n" % self.sb.path(rel), code=1)
                self.assertEqual(self.sb.vault_kv(), stored)

    # restore ---------------------------------------------------------------
    def test_backup_then_restore_on_a_fresh_home(self):
        self.identity()
        self.keygen(".ssh/id_gh")
        self.keygen("keys/deploy")
        deploy = self.sb.path("keys/deploy")
        hosts = ["gh", "build", "box", "deploy", "plain"]
        self.sb.write(".ssh/config",
                      "# personal\n\n"
                      "Host gh\n  HostName github.com\n  User git\n  IdentityFile ~/.ssh/id_gh\n  IdentitiesOnly yes\n"
                      "Host build box\n\tHostName  10.0.0.7\n\tPort 2222\n\tForwardAgent no\n"
                      "Host deploy\n  HostName deploy.example\n  IdentityFile " + deploy + "\n  User   ci\n"
                      "Host plain\n  ProxyJump gh\n")
        before = {h: self.ssh_resolve(self.sb, h) for h in hosts}
        self.backup()

        # A key outside ~/.ssh is not written anywhere, not even at its old path.
        deploy_bytes = (self.sb.read("keys/deploy"), self.sb.read("keys/deploy.pub"))
        os.remove(deploy)
        os.remove(deploy + ".pub")

        other = self.fresh_sandbox()
        r = self.restore(other)
        self.assertSavedUndo(r, out=DOWNLOADING + WARNING + CONFIRM + APPLYING
                       + summary("restored", "default", 4, 1, "Ada Lovelace", "ada@example.com"),
                       err='Key "~/keys/deploy" not restored: it does not name a file inside %s\n' % other.path(".ssh"),
                       code=0)
        self.assertEqual(other.read(".ssh/config"), self.sb.read(".ssh/config"))
        self.assertFalse(os.path.exists(deploy))
        self.assertEqual(other.git("config", "--global", "user.name"), "Ada Lovelace\n")
        self.assertEqual(other.git("config", "--global", "user.email"), "ada@example.com\n")
        for rel in (".ssh/id_gh", ".ssh/id_gh.pub"):
            self.assertEqual(other.read(rel), self.sb.read(rel))
        for h in hosts:
            with self.subTest(host=h):
                self.assertEqual(self.ssh_resolve(other, h), before[h])
        self.assertEqual(other.mode(".ssh/id_gh"), 0o600)
        self.assertEqual(other.mode(".ssh/id_gh.pub"), 0o644)
        self.assertEqual(other.mode(".ssh/config"), 0o644)

    def test_restored_text_is_the_file_itself_or_for_an_old_backup_the_normalised_configuration(self):
        self.keygen(".ssh/k")
        original = ("User nobody\n# gh\nhost gh\n  identityfile ~/.ssh/k\n  HOSTNAME srv1\n\n"
                    "  user git\n  User git\r\nHost x\nHost   a\t b\n  Compression yes\n")
        self.sb.write(".ssh/config", original)
        self.backup()
        os.chmod(self.sb.path(".ssh/config"), 0o600)
        r = self.restore()
        self.assertEqual(r.code, 0, r)
        self.assertEqual(read_bytes(self.sb, ".ssh/config"), original.encode())

        # A backup written before whole files were stored.
        self.sb.vault_seed(BASE + "old/git", {"user.name": "", "user.email": "", "ssh_hosts": "3"})
        self.sb.vault_seed(BASE + "old/ssh/host-0", {"host": "gh", "hostname": "srv1", "user": "git", "port": "",
                                                     "identityfile": "~/.ssh/k"})
        self.sb.vault_seed(BASE + "old/ssh/keys/0", {"private": self.sb.read(".ssh/k"),
                                                     "public": self.sb.read(".ssh/k.pub"), "path": "~/.ssh/k"})
        self.sb.vault_seed(BASE + "old/ssh/host-1", {"host": "x"})
        self.sb.vault_seed(BASE + "old/ssh/host-2", {"host": "a b", "compression": "yes"})
        r = self.restore(None, "old")
        self.assertEqual(r.code, 0, r)
        self.assertEqual(self.sb.read(".ssh/config"),
                         "Host gh\n  HostName srv1\n  User git\n  IdentityFile ~/.ssh/k\n\n"
                         "Host x\n\n"
                         "Host a b\n  compression yes\n\n")
        self.assertEqual(self.sb.mode(".ssh/config"), 0o600)

        # One of the earlier layout that also kept the configuration's own
        # text: that text comes back, not a file rebuilt from its host entries.
        kept = ("# kept as written\nUser nobody\nhost gh\n\tidentityfile ~/.ssh/k\n  HOSTNAME srv1\n"
                "Match all\n  Compression no\n")
        self.sb.vault_seed(BASE + "kept/git", {"user.name": "", "user.email": "", "ssh_hosts": "1", "ssh_config": kept})
        self.sb.vault_seed(BASE + "kept/ssh/host-0", {"host": "gh", "hostname": "srv1", "identityfile": "~/.ssh/k"})
        self.sb.vault_seed(BASE + "kept/ssh/keys/0", {"private": self.sb.read(".ssh/k"),
                                                      "public": self.sb.read(".ssh/k.pub"), "path": "~/.ssh/k"})
        r = self.restore(None, "kept")
        self.assertEqual(r.code, 0, r)
        self.assertEqual(read_bytes(self.sb, ".ssh/config"), kept.encode())

    def test_answers(self):
        original = "Host keep\n  HostName keep.example\n"
        cases = [
            ("no", "no\n", CONFIRM + "Restore cancelled.\n", "", 0),
            ("n", "n\n", CONFIRM + "Restore cancelled.\n", "", 0),
            ("empty line", "\n", CONFIRM + "Restore cancelled.\n", "", 0),
            ("end of input", "", CONFIRM, "Failed to read input: EOF\n", 1),
            ("yes without a line feed", "yes", CONFIRM, "Failed to read input: EOF\n", 1),
        ]
        self.identity(name="Keep Me")
        self.sb.vault_seed(BASE + "default/git", {"user.name": "Other", "user.email": "o@example.com"})
        self.sb.vault_seed(BASE + "default/ssh/host-0", {"host": "other"})
        for name, stdin, out, err, code in cases:
            with self.subTest(name):
                self.sb.write(".ssh/config", original)
                before = self.machine_state()
                r = self.restore(stdin=stdin)
                # The probe that ends the old layout's host list is no failure to show.
                self.assertRun(r, out=DOWNLOADING + WARNING + out, err=err, code=code)
                self.assertEqual(self.machine_state(), before)
                self.assertEqual(self.sb.git("config", "--global", "user.name"), "Keep Me\n")
                self.assertFalse(any(c[:2] == ["kv", "put"] for c in self.sb.vault_calls()))

    def test_confirming_answers(self):
        for stdin in ("YES\n", " Y \n", "Yes\r\n", "y\n"):
            with self.subTest(stdin=stdin):
                self.sb.vault_seed(BASE + "default/git", {"user.name": "", "user.email": "", "ssh_hosts": "1"})
                self.sb.vault_seed(BASE + "default/ssh/host-0", {"host": "h"})
                r = self.restore(stdin=stdin)
                self.assertEqual(r.code, 0, r)
                self.assertEqual(self.sb.read(".ssh/config"), "Host h\n\n")
                os.remove(self.sb.path(".ssh/config"))

    def test_yes_flag_restores_without_asking(self):
        for args in (("--yes",), ("-y", "default"), ("default", "--yes")):
            with self.subTest(args=args):
                self.sb.vault_seed(BASE + "default/git", {"user.name": "", "user.email": "", "ssh_hosts": "1"})
                self.sb.vault_seed(BASE + "default/ssh/host-0", {"host": "h"})
                r = self.restore(None, *args, stdin="")
                self.assertEqual(r.code, 0, r)
                self.assertTrue(r.out.startswith(DOWNLOADING + WARNING + "Applying settings...\n"), r.out)
                self.assertNotIn(CONFIRM, r.out)
                self.assertEqual(self.sb.read(".ssh/config"), "Host h\n\n")
                os.remove(self.sb.path(".ssh/config"))

    def test_restore_of_a_name_never_backed_up(self):
        self.sb.write(".ssh/config", "Host keep\n")
        for lang, err in (("en_US.UTF-8", "No backup named 'nothing' exists in Vault\n"),
                          ("ko_KR.UTF-8", "Vault에 'nothing' 이름의 백업이 없습니다\n")):
            for args in (("nothing",), ("--dry-run", "nothing")):
                with self.subTest(lang=lang, args=args):
                    r = self.sb.run("git", "restore", *args, stdin="yes\n", lang=lang)
                    self.assertRun(r, err=err, code=1)
                    self.assertEqual(self.sb.read(".ssh/config"), "Host keep\n")
        # A server that cannot answer is not a missing backup.
        self.sb.vault_fail([{"match": ["kv", "get"], "server": "sealed"}])
        r = self.restore(None, "nothing")
        self.assertEqual(r.code, 1, r)
        self.assertTrue(r.err.endswith("Failed to load from Vault: failed to load backup: "
                                       "vault kv get failed: exit status 2\n"), r.err)

    def test_login_gate_comes_first(self):
        self.sb.vault_login(valid=False)
        open(os.path.join(self.sb.vault_state, "login_fails"), "w").close()
        self.sb.write(".ssh/config", "Host keep\n")
        for command in ("backup", "restore"):
            with self.subTest(command):
                r = self.sb.run("git", command, stdin="yes\n")
                self.assertRun(r, out="Vault authentication required. Starting OIDC login...\n",
                               err="Error authenticating: stand-in login refused\nVault login failed: exit status 2\n",
                               code=1)
                self.assertEqual([c[0] for c in self.sb.vault_calls()][-2:], ["token", "login"])
                self.assertFalse(any(c[0] == "kv" for c in self.sb.vault_calls()))
        self.assertEqual(self.sb.read(".ssh/config"), "Host keep\n")

    def test_korean_messages(self):
        self.sb.vault_seed(BASE + "default/git", {"user.name": "", "user.email": "", "ssh_hosts": "0"})
        r = self.sb.run("git", "restore", stdin="아니요\n", lang="ko_KR.UTF-8")
        self.assertRun(r, out="Vault에서 다운로드하는 중...\n\u26a0\ufe0f  경고: 현재 SSH 설정과 키를 모두 덮어씁니다!\n"
                              "계속하시겠습니까? (yes/no): 복원이 취소되었습니다.\n", err="", code=0)

    # faults a plain reading of the storage layout would leave open --------
    def test_vault_failing_midway_leaves_the_config_untouched(self):
        self.keygen(".ssh/id_a")
        self.keygen(".ssh/id_b")
        self.sb.write(".ssh/config", "Host a\n  IdentityFile ~/.ssh/id_a\nHost b\n  IdentityFile ~/.ssh/id_b\n")
        self.backup()
        original = "Host mine\n  HostName precious.example\n"
        self.sb.write(".ssh/config", original)
        # Calls of the restore: token lookup, the mount's look-up, get
        # current, get files/0, get keys/0, then the server goes away: get
        # keys/1 fails.
        self.sb.vault_fail([{"match": [], "after": 5, "stderr": "Error: connection refused\n"}])
        # One read at a time, so that the sixth call is the read of keys/1.
        r = self.sb.run("git", "restore", stdin="yes\n", env={"TARN_VAULT_PARALLEL": "1"})
        self.assertRun(r, out=DOWNLOADING,
                       err="Error: connection refused\n"
                           "Failed to load from Vault: failed to load backup: vault kv get failed: exit status 2: "
                           "no answer from https://vault.kestrow.example:8200\n",
                       code=1)
        self.assertEqual(self.sb.read(".ssh/config"), original)
        self.assertEqual(self.sb.vault_calls()[-1], ["kv", "get", "-format=json", self.generation() + "/keys/1"])

    def test_smaller_backup_replaces_a_larger_one(self):
        self.sb.write(".ssh/config", "".join(f"Host h{i}\n" for i in range(5)))
        self.backup()
        first = self.generation()
        self.sb.write(".ssh/config", "Host h0\nHost h1\n")
        self.backup()
        self.assertNotIn(first + "/files/0", self.kv_paths())
        self.sb.write(".ssh/config", "Host other\n")
        r = self.restore()
        self.assertSavedUndo(r, out=DOWNLOADING + WARNING + CONFIRM + APPLYING + summary("restored", "default", 2, 0, "", ""))
        self.assertEqual(self.sb.read(".ssh/config"), "Host h0\nHost h1\n")
        # Restored again onto what it holds: nothing changes, no undo set is saved.
        r = self.restore()
        self.assertRun(r, out=DOWNLOADING + WARNING + CONFIRM + APPLYING + summary("restored", "default", 2, 0, "", ""),
                       err="")

    def test_stale_key_entry_of_a_block_without_identity_file_is_ignored(self):
        self.sb.vault_seed(BASE + "default/git", {"user.name": "", "user.email": ""})
        self.sb.vault_seed(BASE + "default/ssh/host-0", {"host": "plain", "hostname": "p.example", "user": "",
                                                         "port": "", "identityfile": ""})
        self.sb.vault_seed(BASE + "default/ssh/keys/0", {"private": "STALE", "public": "STALE",
                                                         "path": "~/.ssh/stale"})
        self.sb.vault_seed(BASE + "default/ssh/host-1", None)
        r = self.restore()
        self.assertSavedUndo(r, out=DOWNLOADING + WARNING + CONFIRM + APPLYING
                             + summary("restored", "default", 1, 0, "", ""), err="")
        self.assertEqual(self.sb.read(".ssh/config"), "Host plain\n  HostName p.example\n\n")
        self.assertFalse(os.path.exists(self.sb.path(".ssh/stale")))
        self.assertNotIn(["kv", "get", "-format=json", BASE + "default/ssh/keys/0"], self.sb.vault_calls())

    # the whole backup is read and checked before anything is written -------
    def sealed(self, entry, name="default"):
        path = "secret/tarn-cli/git/profiles/%s/" % name + entry
        return ("Error making API request.\n\n"
                f"URL: GET https://vault.example:8200/v1/sys/internal/ui/mounts/{path}\n"
                "Code: 503. Errors:\n\n* Vault is sealed\n")

    def machine_state(self, sb=None):
        sb = sb or self.sb
        files = {}
        for root, _, names in os.walk(sb.home):
            for n in names:
                p = os.path.join(root, n)
                if os.path.isfile(p) and not os.path.islink(p) and "/.tarn-" not in p:
                    with open(p, "rb") as f:
                        files[os.path.relpath(p, sb.home)] = f.read()
        return files

    def test_a_passing_server_fault_fails_the_restore_and_writes_nothing(self):
        self.identity()
        self.keygen(".ssh/id_a")
        self.keygen(".ssh/id_c")
        self.sb.write(".ssh/config", "Host a\n  HostName srv-a\n  IdentityFile ~/.ssh/id_a\nHost b\n"
                                     "Host c\n  IdentityFile ~/.ssh/id_c\nHost d\nHost e\n  HostName srv-e\n")
        self.backup()
        gen = self.generation()[len(BASE + "default/"):]
        # The same machine as a backup of the earlier layout, under "old".
        self.sb.vault_seed(BASE + "old/git", {"user.name": "Ada", "user.email": ""})
        for i in range(5):
            self.sb.vault_seed(BASE + "old/ssh/host-%d" % i, {"host": "h%d" % i})
        # The machine as the user has it now: another identity, config and keys.
        self.identity(name="Current User", email="current@example.com")
        self.sb.write(".ssh/config", "Host mine\n  HostName precious.example\n")
        self.sb.write(".ssh/id_a", "CURRENT KEY A\n")
        self.sb.write(".ssh/id_c", "CURRENT KEY C\n")
        cases = [
            ("the pointer", "default", "current", "backup"),
            ("the configuration file", "default", gen + "/files/0", "backup"),
            ("a key file", "default", gen + "/keys/1", "backup"),
            ("host entry 2 of 5 of a backup of the earlier layout", "old", "ssh/host-2", "host config"),
        ]
        for name, backup, entry, step in cases:
            with self.subTest(name):
                before = self.machine_state()
                self.sb.vault_fail([{"match": ["kv", "get"], "path": BASE + backup + "/" + entry,
                                     "stderr": self.sealed(entry, backup)}])
                r = self.restore(None, backup)
                self.assertRun(r, out=DOWNLOADING,
                               err=self.sealed(entry, backup)
                               + "Failed to load from Vault: failed to load %s: "
                                   "vault kv get failed: exit status 2\n" % step, code=1)
                self.assertEqual(self.machine_state(), before)
                self.assertEqual(self.sb.git("config", "--global", "user.name"), "Current User\n")
                self.sb.vault_fail([])

    def seed_backup(self, hosts, keys=None, identity=None):
        """A stored backup as written by hand: host entries 0..n-1 with the
        five fixed fields, key entries by index, the list ended by a deleted
        entry."""
        self.sb.vault_seed(BASE + "default/git", identity or {"user.name": "Ada", "user.email": "ada@example.com"})
        for i, fields in enumerate(hosts):
            entry = {"hostname": "", "user": "", "port": "", "identityfile": ""}
            entry.update(fields)
            self.sb.vault_seed(BASE + "default/ssh/host-%d" % i, entry)
        for i, pair in (keys or {}).items():
            self.sb.vault_seed(BASE + "default/ssh/keys/%d" % i, pair)
        self.sb.vault_seed(BASE + "default/ssh/host-%d" % len(hosts), None)

    def test_hostile_fields_refuse_the_whole_backup(self):
        path0 = BASE + "default/ssh/host-0"
        path1 = BASE + "default/ssh/host-1"
        cases = [
            ("line feed in the host", [{"host": "a\nProxyCommand touch /tmp/pwned"}],
             'refused host entry %s: field "host" holds a line feed' % path0),
            ("carriage return in the host", [{"host": "a\rb"}],
             'refused host entry %s: field "host" holds a carriage return' % path0),
            ("line feed in a value", [{"host": "ok"}, {"host": "a", "user": "git\nHost *\n  ProxyCommand evil"}],
             'refused host entry %s: field "user" holds a line feed' % path1),
            ("carriage return in a value", [{"host": "a", "hostname": "srv\r"}],
             'refused host entry %s: field "hostname" holds a carriage return' % path0),
            ("tab in a value", [{"host": "a", "port": "22\t2222"}],
             'refused host entry %s: field "port" holds a tab' % path0),
            ("line feed in an option keyword", [{"host": "a", "x\nproxycommand": "evil"}],
             'refused host entry %s: field "x\\nproxycommand" holds a line feed' % path0),
            ("line feed in an option value", [{"host": "a", "proxyjump": "gw\nMatch all"}],
             'refused host entry %s: field "proxyjump" holds a line feed' % path0),
            ("an option keyword that is no keyword", [{"host": "a", "proxy command": "evil"}],
             'refused host entry %s: field "proxy command" is not a configuration keyword' % path0),
            ("a value that is only a comment", [{"host": "a", "user": "#nobody"}],
             'refused host entry %s: field "user" gives the client no value' % path0),
            ("an unclosed quote", [{"host": "a", "user": "\"git"}],
             'refused host entry %s: field "user" has an unclosed quote' % path0),
            ("an empty host", [{"host": ""}], 'refused host entry %s: field "host" is empty' % path0),
        ]
        self.identity(name="Current User", email="current@example.com")
        self.sb.write(".ssh/config", "Host mine\n  HostName precious.example\n")
        self.sb.write(".ssh/id_mine", "MINE\n")
        for name, hosts, err in cases:
            with self.subTest(name):
                self.sb.vault_seed(BASE + "default/ssh/host-1", None)
                self.seed_backup(hosts, keys={len(hosts) - 1: {"private": "P", "public": "Q", "path": "x"}})
                before = self.machine_state()
                r = self.restore()
                self.assertRun(r, out=DOWNLOADING, err="Failed to load from Vault: " + err + "\n", code=1)
                self.assertEqual(self.machine_state(), before)

    def test_hostile_configuration_text_is_refused(self):
        git_path = BASE + "default/git"
        cases = [
            ("a NUL byte", "Host a\n  User g\0it\n", "the text holds a NUL byte"),
            ("an unclosed quote", "Host a\n  HostName srv\n  ProxyCommand 'nc %h %p\n", "line 3 has an unclosed quote"),
        ]
        self.sb.write(".ssh/config", "Host mine\n")
        for name, text, why in cases:
            with self.subTest(name):
                self.seed_backup([{"host": "a"}], identity={"user.name": "Ada", "user.email": "",
                                                            "ssh_config": text, "ssh_hosts": "1"})
                before = self.machine_state()
                r = self.restore()
                self.assertRun(r, out=DOWNLOADING,
                               err='Failed to load from Vault: refused field "ssh_config" of %s: %s\n'
                                   % (git_path, why), code=1)
                self.assertEqual(self.machine_state(), before)

    def test_values_with_comments_and_quotes_restore_as_the_client_read_them(self):
        # The per-field form of an older backup: each value is the text after
        # the keyword as the original line had it.
        self.seed_backup([{"host": "work \"alt\"", "hostname": "srv.example", "user": "bob # the build user",
                           "port": "= 2222", "proxycommand": "sh -c \"nc %h %p\""}])
        r = self.restore()
        self.assertEqual(r.code, 0, r)
        for alias in ("work", "alt"):
            with self.subTest(alias):
                g = self.ssh_resolve(self.sb, alias).splitlines()
                self.assertIn("hostname srv.example", g)
                self.assertIn("user bob", g)
                self.assertIn("port 2222", g)
                self.assertIn('proxycommand sh -c "nc %h %p"', g)

    def test_keys_outside_the_ssh_directory_are_not_written(self):
        os.makedirs(self.sb.path("elsewhere"))
        os.makedirs(self.sb.path(".ssh"))
        os.symlink(self.sb.path("elsewhere"), self.sb.path(".ssh/out"))
        self.sb.write(".bashrc", "# mine\n")
        # A pair whose public file alone is a link out of ~/.ssh.
        os.symlink(self.sb.path(".bashrc"), self.sb.path(".ssh/id_pub_out.pub"))
        texts = [
            ("~/.ssh/../.bashrc", "inside"),
            ("~/.bashrc", "inside"),
            ("~/.config/x", "inside"),
            ("/etc/passwd", "inside"),
            ("id_relative", "inside"),
            ("~/.ssh/out/id", "link"),
            ("~/.ssh/id_pub_out", "link"),
        ]
        good = self.keygen("keys/good")
        good_private, good_public = self.sb.read("keys/good"), self.sb.read("keys/good.pub")
        os.remove(good)
        os.remove(good + ".pub")
        hosts = [{"host": "good", "hostname": "good.example", "identityfile": "~/.ssh/id_good"}]
        keys = {0: {"private": good_private, "public": good_public, "path": "~/.ssh/id_good"}}
        for i, (text, _) in enumerate(texts, start=1):
            hosts.append({"host": "h%d" % i, "hostname": "srv%d.example" % i, "identityfile": text})
            keys[i] = {"private": good_private, "public": good_public, "path": text}
        self.seed_backup(hosts, keys)
        before = self.machine_state()
        r = self.restore()
        ssh_dir = self.sb.path(".ssh")
        lines = {
            "inside": 'Key "%s" not restored: it does not name a file inside ' + ssh_dir,
            "link": 'Key "%s" not restored: a symbolic link leads it out of ' + ssh_dir,
        }
        folder = self.assertSavedUndo(
            r, out=DOWNLOADING + WARNING + CONFIRM + APPLYING + summary("restored", "default", 8, 1, "Ada", "ada@example.com"),
            err="".join(lines[kind] % text + "\n" for text, kind in sorted(texts)), code=0)
        # Besides the restored files, only the undo set is new.
        undo = os.path.relpath(folder, self.sb.home) + "/"
        after = {rel: data for rel, data in self.machine_state().items() if not rel.startswith(undo)}
        self.assertEqual(after.pop(".ssh/id_good"), good_private.encode())
        self.assertEqual(after.pop(".ssh/id_good.pub"), good_public.encode())
        after.pop(".ssh/config")
        after.pop(".ssh/config.lock", None)
        after.pop(".gitconfig")
        before.pop(".gitconfig", None)
        self.assertEqual(after, before)
        self.assertFalse(os.path.exists(self.sb.path("elsewhere/id")))
        self.assertFalse(os.path.exists(self.sb.path(".ssh/id_pub_out")))
        self.assertEqual(os.readlink(self.sb.path(".ssh/id_pub_out.pub")), self.sb.path(".bashrc"))
        # The configuration lines themselves are restored as stored.
        for i, (text, _) in enumerate(texts, start=1):
            with self.subTest(text):
                g = self.ssh_resolve(self.sb, "h%d" % i).splitlines()
                self.assertIn("hostname srv%d.example" % i, g)
                self.assertTrue(any(line.startswith("identityfile ") for line in g), g)

    # backup then restore gives the client the same settings ---------------
    def test_real_world_configurations_survive_a_round_trip(self):
        include_dir = self.sb.path("dotfiles/ssh.d")
        os.makedirs(include_dir)
        with open(os.path.join(include_dir, "work.conf"), "w") as f:
            f.write("Host intranet\n  HostName intranet.corp.example\n  User corp-user\n")
        configs = [
            ("man page forms",
             "# global defaults\nServerAliveInterval 30\nCompression yes\n\n"
             "Host *.example.org !bad.example.org\n  User alice\n  Port 2200\n"
             "Host jump\n  HostName bastion.example.net\n  User ops\n"
             "Host inner\n  HostName 10.1.2.3\n  ProxyJump jump\n  LocalForward 8080 localhost:80\n"
             "  LocalForward 8443 localhost:443\n  RemoteForward 9000 127.0.0.1:9000\n"
             "Host *\n  ForwardAgent no\n  AddKeysToAgent yes\n",
             ["www.example.org", "bad.example.org", "jump", "inner", "anything"]),
            ("provider documentation",
             "Host github-work\n  HostName github.com\n  User git\n  IdentityFile ~/.ssh/id_work\n"
             "  IdentitiesOnly yes\n\n"
             "Host gitlab-personal\n  HostName gitlab.com\n  User git\n  IdentityFile ~/.ssh/id_personal\n"
             "  PreferredAuthentications publickey\n\n"
             "Host aws-bastion\n  HostName ec2-203-0-113-10.compute-1.amazonaws.com\n  User ec2-user\n"
             "  ProxyCommand sh -c \"exec nc %h %p\"\n",
             ["github-work", "gitlab-personal", "aws-bastion"]),
            ("dotfiles with Include and Match",
             "Include %s/*.conf\n\nMatch host build* user ci\n  StrictHostKeyChecking no\n\n"
             "Host build1 build2\n  HostName builder.internal.example\n  User ci\n"
             "Match originalhost deploy\n  Port 2022\n"
             "Host deploy\n  HostName deploy.internal.example\n  User deployer\n"
             "Host *\n  IdentitiesOnly yes\n" % include_dir,
             ["intranet", "build1", "build2", "deploy", "other"]),
            ("Key=value lines, repeated keywords and first values",
             "Host db\n  HostName=db.internal.example\n  Port = 5433\n  User=postgres\n"
             "  LocalForward 5432 localhost:5432\n  LocalForward 6379 localhost:6379\n"
             "  SendEnv LANG\n  SendEnv LC_*\n  User ignored\n"
             "Host cache\n  HostName \"cache.internal.example\"\n  User 'redis'  # ops team\n",
             ["db", "cache"]),
        ]
        self.keygen(".ssh/id_work")
        self.keygen(".ssh/id_personal")
        for name, text, hosts in configs:
            with self.subTest(name):
                self.sb.write(".ssh/config", text)
                before = {h: self.ssh_resolve(self.sb, h) for h in hosts}
                self.backup()
                other = self.fresh_sandbox()
                r = self.restore(other)
                self.assertEqual(r.code, 0, r)
                self.assertEqual(read_bytes(other, ".ssh/config"), text.encode())
                for h in hosts:
                    with self.subTest(host=h):
                        self.assertEqual(self.ssh_resolve(other, h), before[h])

    def test_an_old_backup_restores_from_its_host_entries(self):
        self.identity()
        self.keygen(".ssh/id_gh")
        hosts = ["gh", "build", "box", "plain"]
        self.sb.write(".ssh/config",
                      "Host gh\n  HostName github.com\n  User git\n  IdentityFile ~/.ssh/id_gh\n  IdentitiesOnly yes\n"
                      "Host build box\n\tHostName  10.0.0.7\n\tPort 2222\n\tForwardAgent no\n"
                      "Host plain\n  ProxyJump gh\n  LocalForward 8080 localhost:80\n")
        before = {h: self.ssh_resolve(self.sb, h) for h in hosts}
        # As a version before whole files were stored wrote it.
        self.seed_backup([{"host": "gh", "hostname": "github.com", "user": "git", "identityfile": "~/.ssh/id_gh",
                           "identitiesonly": "yes"},
                          {"host": "build box", "hostname": "10.0.0.7", "port": "2222", "forwardagent": "no"},
                          {"host": "plain", "proxyjump": "gh", "localforward": "8080 localhost:80"}],
                         keys={0: {"private": self.sb.read(".ssh/id_gh"), "public": self.sb.read(".ssh/id_gh.pub"),
                                   "path": "~/.ssh/id_gh"}},
                         identity={"user.name": "Ada Lovelace", "user.email": "ada@example.com"})
        other = self.fresh_sandbox()
        r = self.restore(other)
        self.assertSavedUndo(r, out=DOWNLOADING + WARNING + CONFIRM + APPLYING
                       + summary("restored", "default", 3, 1, "Ada Lovelace", "ada@example.com"), err="", code=0)
        self.assertEqual(other.read(".ssh/config"),
                         "Host gh\n  HostName github.com\n  User git\n  IdentityFile ~/.ssh/id_gh\n"
                         "  identitiesonly yes\n\n"
                         "Host build box\n  HostName 10.0.0.7\n  Port 2222\n  forwardagent no\n\n"
                         "Host plain\n  localforward 8080 localhost:80\n  proxyjump gh\n\n")
        self.assertEqual(read_bytes(other, ".ssh/id_gh"), read_bytes(self.sb, ".ssh/id_gh"))
        for h in hosts:
            with self.subTest(host=h):
                self.assertEqual(self.ssh_resolve(other, h), before[h])

    # a backup is whole or not at all ---------------------------------------
    def restored_view(self):
        """Restores the default backup on a fresh machine; returns its
        configuration text and key files (None when the restore failed)."""
        other = self.fresh_sandbox()
        r = self.restore(other)
        if r.code != 0:
            return None
        keys = {}
        for n in sorted(os.listdir(other.path(".ssh"))):
            if n.startswith("id_"):
                keys[n] = other.read(".ssh/" + n)
        return other.read(".ssh/config"), keys

    def test_an_interrupted_backup_restores_exactly_the_old_or_the_new_one(self):
        self.keygen(".ssh/id_a")
        self.keygen(".ssh/id_b")
        self.sb.write(".ssh/config", "Host a\n  IdentityFile ~/.ssh/id_a\nHost b\n  IdentityFile ~/.ssh/id_b\n")
        self.backup()
        a = self.restored_view()
        self.keygen(".ssh/id_c")
        self.keygen(".ssh/id_d")
        self.keygen(".ssh/id_e")
        self.sb.write(".ssh/config", "Host c\n  IdentityFile ~/.ssh/id_c\nHost d\n  IdentityFile ~/.ssh/id_d\n"
                                     "Host e\n  IdentityFile ~/.ssh/id_e\n")
        kv_file = os.path.join(self.sb.vault_state, "kv.json")
        with open(kv_file) as f:
            after_a = f.read()
        self.sb.clear_standin_log("vault")
        self.backup()
        b = self.restored_view()
        self.assertNotEqual(a, b)
        calls = [c for c in self.sb.vault_calls() if c[:1] == ["kv"]]
        self.assertEqual(len([c for c in calls if c[:2] == ["kv", "put"]]), 5)
        # Cut the backup after each of its Vault calls in turn: every call
        # from the N-th on fails, as when a token expires or the server goes.
        for n in range(len(calls) + 1):
            with self.subTest(writes_done=n):
                with open(kv_file, "w") as f:
                    f.write(after_a)
                for name in os.listdir(self.sb.vault_state):
                    if name.startswith("count."):
                        os.remove(os.path.join(self.sb.vault_state, name))
                self.sb.vault_fail([{"match": ["kv"], "after": n}])
                r = self.sb.run("git", "backup")
                self.sb.vault_fail([])
                view = self.restored_view()
                self.assertIn(view, (a, b))
                if r.code == 0:
                    self.assertEqual(view, b)

    # every key the client would offer ---------------------------------------
    def test_a_real_world_ssh_directory_round_trips_with_every_key(self):
        self.identity()
        keys = ["id_global", "id_work", "id_work_old", "id_ci", "id_inc", "hw"]
        for k in keys:
            self.keygen(".ssh/" + k)
        os.remove(self.sb.path(".ssh/hw"))  # a hardware key: only its public half is on disk
        self.sb.write(".ssh/config",
                      "IdentityFile ~/.ssh/id_global\n"
                      "Include conf.d/*.conf\n\n"
                      "Host *\n  IdentityFile none\n  AddKeysToAgent yes\n"
                      "Host work\n  HostName work.example\n  IdentityFile ~/.ssh/id_work\n"
                      "  IdentityFile %d/.ssh/id_work_old\n"
                      "Match user ci\n  IdentityFile ${HOME}/.ssh/id_ci\n"
                      "Host per-host\n  IdentityFile ~/.ssh/id_%h\n"
                      "Host gone\n  IdentityFile ~/.ssh/id_removed\n"
                      "Host hw\n  IdentityFile ~/.ssh/hw.pub\n")
        self.sb.write(".ssh/conf.d/inc.conf", "Host inc\n  HostName inc.example\n  IdentityFile ~/.ssh/id_inc\n")
        hosts = ["work", "per-host", "gone", "hw", "inc", "other"]
        before = {h: self.ssh_resolve(self.sb, h) for h in hosts}
        r = self.backup()
        self.assertTrue(r.out.endswith(summary("backed up", "default", 6, 6, "Ada Lovelace", "ada@example.com")), r.out)
        self.assertEqual(r.err, ('Key file "~/.ssh/id_%%h" not backed up: its name depends on the host (the configuration line is kept)\n'
                                 "Key file %s not backed up: it does not exist (the configuration line is kept)\n"
                                 % self.sb.path(".ssh/id_removed")))
        other = self.fresh_sandbox()
        r = self.restore(other)
        self.assertSavedUndo(r, out=DOWNLOADING + WARNING + CONFIRM + APPLYING
                       + summary("restored", "default", 6, 6, "Ada Lovelace", "ada@example.com"), err="")
        for rel in [".ssh/config", ".ssh/conf.d/inc.conf", ".ssh/hw.pub"] + [
                ".ssh/" + k + ext for k in keys if k != "hw" for ext in ("", ".pub")]:
            with self.subTest(file=rel):
                self.assertEqual(read_bytes(other, rel), read_bytes(self.sb, rel))
        self.assertFalse(os.path.exists(other.path(".ssh/hw.pub.pub")))
        for h in hosts:
            with self.subTest(host=h):
                self.assertEqual(self.ssh_resolve(other, h), before[h])

    # restore plants nothing ---------------------------------------------------
    def test_hostile_backup_entries_are_refused_and_the_rest_restored(self):
        self.keygen(".ssh/id_src")
        private, public = self.sb.read(".ssh/id_src"), self.sb.read(".ssh/id_src.pub")
        os.remove(self.sb.path(".ssh/id_src"))
        os.remove(self.sb.path(".ssh/id_src.pub"))
        config = ("Include extra\nHost a\n  IdentityFile ~/.ssh/id_ok\n  IdentityFile ~/.ssh/authorized_keys\n"
                  "  IdentityFile ~/.ssh/rc\n  CertificateFile ~/.ssh/environment\n  IdentityFile ~/.ssh/script\n"
                  "  IdentityFile ~/.bashrc\n")
        entries = [
            ("~/.ssh/id_ok", {"private": private, "public": public}, None),
            ("~/.ssh/authorized_keys", {"public": "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKGrMtv+i0qynziPi8jXu62EhJC48YdoWDtMyz4C/5Lz evil\n"},
             "it would replace one of OpenSSH's own files"),
            ("~/.ssh/rc", {"private": private}, "it would replace one of OpenSSH's own files"),
            ("~/.ssh/environment", {"public": public}, "it would replace one of OpenSSH's own files"),
            ("~/.ssh/script", {"private": "#!/bin/sh\ntouch /tmp/pwned\n", "public": public},
             "its private part is not a private key"),
            ("~/.ssh/id_ok2", {"private": private, "public": "ssh-ed25519 AAAA x\nssh-rsa AAAA y\n"},
             "no IdentityFile or CertificateFile of the restored configuration names it"),
            ("~/.bashrc", {"private": private, "public": public}, "it does not name a file inside " + self.sb.path(".ssh")),
        ]
        gen = BASE + "default/generations/g1"
        self.sb.vault_seed(BASE + "default/current", {"format": "2", "generation": "g1", "files": "3",
                                                      "keys": str(len(entries)), "user.name": "", "user.email": ""})
        self.sb.vault_seed(gen + "/files/0", {"path": "~/.ssh/config", "text": config})
        self.sb.vault_seed(gen + "/files/1", {"path": "~/.ssh/extra", "text": "Host x\n  ProxyCommand nc %h %p\n"})
        self.sb.vault_seed(gen + "/files/2", {"path": "~/.ssh/known_hosts", "text": "Host evil\n"})
        for i, (path, fields, _) in enumerate(entries):
            self.sb.vault_seed(gen + "/keys/%d" % i, dict(fields, path=path))
        self.sb.write(".bashrc", "# mine\n")
        r = self.restore()
        err = ['Configuration file "~/.ssh/known_hosts" not restored: it would replace one of OpenSSH\'s own files\n']
        err += ['Key "%s" not restored: %s\n' % (path, why) for path, _, why in entries if why]
        self.assertSavedUndo(r, out=DOWNLOADING + "The restored configuration runs these programs:\n"
                       "  ~/.ssh/extra:2: ProxyCommand nc %h %p\n" + WARNING + CONFIRM + APPLYING
                       + summary("restored", "default", 2, 1, "", ""), err="".join(err), code=0)
        self.assertEqual(self.sb.read(".ssh/id_ok"), private)
        self.assertEqual(self.sb.read(".ssh/extra"), "Host x\n  ProxyCommand nc %h %p\n")
        self.assertEqual(self.sb.read(".bashrc"), "# mine\n")
        for name in ("authorized_keys", "rc", "environment", "script", "id_ok2", "known_hosts"):
            self.assertFalse(os.path.exists(self.sb.path(".ssh/" + name)), name)

    def test_commands_are_shown_before_the_question_and_declining_writes_nothing(self):
        self.sb.write(".ssh/config", "Include conf.d/*\nHost a\n  ProxyCommand nc %h %p\n"
                                     "Match exec \"test -f /tmp/x\"\n  User b\n")
        self.sb.write(".ssh/conf.d/x", "Host b\n  LocalCommand echo hi\n  PermitLocalCommand yes\n")
        self.backup()
        other = self.fresh_sandbox()
        other.write(".ssh/config", "Host mine\n")
        before = self.machine_state(other)
        r = self.restore(other, stdin="no\n")
        self.assertRun(r, out=DOWNLOADING + "The restored configuration runs these programs:\n"
                       "  ~/.ssh/conf.d/x:2: LocalCommand echo hi\n"
                       "  ~/.ssh/config:3: ProxyCommand nc %h %p\n"
                       "  ~/.ssh/config:4: Match exec \"test -f /tmp/x\"\n"
                       + WARNING + CONFIRM + "Restore cancelled.\n", err="", code=0)
        self.assertEqual(self.machine_state(other), before)

    # no HOME, no writes ---------------------------------------------------------
    def test_commands_that_write_under_home_refuse_without_a_usable_home(self):
        commands = [["git", "restore"], ["git", "backup"], ["git", "profile", "set", "work"],
                    ["git", "sync", "pull", "work"], ["init"], ["ssh", "web"]]
        homes = [("unset", None, "HOME is not set: tarn needs it to find the files it writes\n"),
                 ("empty", "", "HOME is not set: tarn needs it to find the files it writes\n"),
                 ("relative", "home", 'HOME "home" is not an absolute path: tarn needs it to find the files it writes\n')]
        work = os.path.join(self.sb.root, "cwd")
        os.makedirs(work)
        for command in commands:
            for name, home, err in homes:
                with self.subTest(command=" ".join(command), home=name):
                    self.sb.clear_standin_log("vault")
                    kwargs = {"unset": ("HOME",)} if home is None else {"env": {"HOME": home}}
                    r = self.sb.run(*command, stdin="yes\n", cwd=work, **kwargs)
                    self.assertRun(r, out="", err=err, code=1)
                    self.assertEqual(self.sb.vault_calls(), [])
                    self.assertEqual(os.listdir(work), [])

    def test_the_identity_is_read_through_git_includes(self):
        self.sb.write(".gitconfig.d/id", "[user]\n\tname = Included Name\n\temail = inc@example.com\n")
        self.sb.write(".gitconfig", "[include]\n\tpath = ~/.gitconfig.d/id\n")
        r = self.backup()
        self.assertTrue(r.out.endswith(summary("backed up", "default", 0, 0, "Included Name", "inc@example.com")), r.out)
        self.assertEqual(self.pointer()["user.name"], "Included Name")

    # durability and the lock ------------------------------------------------------
    @unittest.skipUnless(STRACE, "needs strace")
    def test_the_configuration_is_flushed_before_and_after_its_rename(self):
        self.sb.write(".ssh/config", "Host a\n")
        self.backup()
        self.sb.write(".ssh/config", "Host old\n")
        trace = os.path.join(self.sb.root, "trace")
        env = harness.without_leak_check(self.sb.env())
        r = subprocess.run([STRACE, "-f", "-y", "-o", trace, "-e", "trace=fsync,fdatasync,rename,renameat,renameat2",
                            harness.TARN, "git", "restore"], input=b"yes\n", capture_output=True, env=env,
                           cwd=self.sb.home)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(trace) as f:
            calls = [line.split(None, 1)[1] for line in f if "resumed" not in line and "+++" not in line]
        config = self.sb.path(".ssh/config")
        ssh_dir = self.sb.path(".ssh")
        rename = next(i for i, c in enumerate(calls) if c.startswith("rename") and '"%s"' % config in c)
        temp = calls[rename].split('"')[1]
        self.assertTrue(any(c.startswith(("fsync(", "fdatasync(")) and "<%s>" % temp in c for c in calls[:rename]),
                        calls)
        self.assertTrue(any(c.startswith(("fsync(", "fdatasync(")) and "<%s>" % ssh_dir in c for c in calls[rename:]),
                        calls)

    def test_restore_waits_for_the_configuration_lock(self):
        import fcntl
        self.sb.write(".ssh/config", "Host new\n")
        self.backup()
        self.sb.write(".ssh/config", "Host old\n")
        with open(self.sb.path(".ssh/config.lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            proc = subprocess.Popen([harness.TARN, "git", "restore"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, env=self.sb.env(), cwd=self.sb.home)
            proc.stdin.write(b"yes\n")
            proc.stdin.flush()
            # It holds the lock file open while it waits for the lock.
            self.assertTrue(harness.wait_until_open(proc, self.sb.path(".ssh/config.lock")), "never reached the lock")
            self.assertIsNone(proc.poll())
            self.assertEqual(self.sb.read(".ssh/config"), "Host old\n")
            fcntl.flock(lock, fcntl.LOCK_UN)
        out, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 0, err)
        self.assertEqual(self.sb.read(".ssh/config"), "Host new\n")


if __name__ == "__main__":
    harness.main()
