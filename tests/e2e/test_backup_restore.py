"""tarn git backup / tarn git restore with the real git, ssh-keygen and ssh -G."""
import json
import os
import shutil
import stat
import subprocess

import harness

BASE = "secret/tarn-cli/git/profiles/"
WARNING = "\u26a0\ufe0f  WARNING: This will OVERWRITE your current SSH config and keys!\n"
CONFIRM = "Are you sure you want to continue? (yes/no): "
SSH = shutil.which("ssh")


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

    def make_old_format(self, hosts, name="default"):
        """Turns a stored backup into the shape of one written before the
        configuration text and the host count were stored: the list ends at a
        deleted host entry, as after a backup over a larger one."""
        kv = self.sb.vault_kv()
        for field in ("ssh_config", "ssh_hosts"):
            kv[BASE + name + "/git"].pop(field)
        kv[BASE + name + "/ssh/host-%d" % hosts] = None
        with open(os.path.join(self.sb.vault_state, "kv.json"), "w") as f:
            json.dump(kv, f)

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
        self.assertEqual(self.kv_paths(), [BASE + "default/git", BASE + "default/ssh/host-0", BASE + "default/ssh/host-1",
                                           BASE + "default/ssh/host-2", BASE + "default/ssh/keys/1"])
        kv = self.sb.vault_kv()
        self.assertEqual(kv[BASE + "default/git"], {"user.name": "Ada Lovelace", "user.email": "ada@example.com",
                                                    "ssh_config": self.sb.read(".ssh/config"), "ssh_hosts": "3"})
        self.assertEqual(kv[BASE + "default/ssh/host-0"], {"host": "one", "hostname": "srv1", "user": "", "port": "",
                                                           "identityfile": "", "identitiesonly": "yes"})
        self.assertEqual(kv[BASE + "default/ssh/keys/1"], {"private": self.sb.read(".ssh/id_work"),
                                                           "public": self.sb.read(".ssh/id_work.pub"),
                                                           "path": "~/.ssh/id_work"})

    def test_shared_identity_file_is_stored_per_block_and_counted_once(self):
        self.keygen(".ssh/shared")
        self.sb.write(".ssh/config", "Host a\n  IdentityFile ~/.ssh/shared\nHost b\n  IdentityFile ~/.ssh/shared\n")
        r = self.backup("team")
        self.assertTrue(r.out.endswith(summary("backed up", "team", 2, 1, "", "")), r.out)
        kv = self.sb.vault_kv()
        self.assertEqual(kv[BASE + "team/ssh/keys/0"], kv[BASE + "team/ssh/keys/1"])
        self.assertEqual(kv[BASE + "team/ssh/keys/0"]["private"], self.sb.read(".ssh/shared"))

    def test_no_ssh_config_stores_only_the_identity(self):
        self.identity()
        r = self.backup()
        self.assertTrue(r.out.endswith(summary("backed up", "default", 0, 0, "Ada Lovelace", "ada@example.com")), r.out)
        self.assertEqual(self.kv_paths(), [BASE + "default/git"])

    def test_backup_failures(self):
        missing_pub = self.sb.path(".ssh/nopub.pub")

        def without_pub():
            self.sb.write(".ssh/config", "Host a\n  IdentityFile ~/.ssh/nopub\n")
            self.sb.write(".ssh/nopub", "KEY")

        def vault_refuses():
            self.sb.write(".ssh/config", "Host a\n")
            self.sb.vault_fail([{"match": ["kv", "put"], "stderr": "refused\n"}])

        def unclosed_quote():
            self.sb.write(".ssh/config", "Host a\n  ProxyCommand \"nc %h %p\n")

        cases = [
            ("a line the client cannot read", unclosed_quote,
             "Failed to backup settings: failed to parse SSH config: %s: line 2 has an unclosed quote\n"
             % self.sb.path(".ssh/config")),
            ("identity file without its .pub", without_pub,
             "Failed to backup settings: failed to read public key %s: open %s: no such file or directory\n"
             % (missing_pub, missing_pub)),
            ("vault refuses the write", vault_refuses,
             "refused\nFailed to save to Vault: failed to save git config: vault kv put failed: exit status 2\n"),
        ]
        for name, arrange, err in cases:
            with self.subTest(name):
                arrange()
                r = self.sb.run("git", "backup")
                self.assertRun(r, err=err, code=1)
                self.assertEqual(self.kv_paths(), [])
                self.sb.vault_fail([])

    # restore ---------------------------------------------------------------
    def test_key_value_lines_are_stored_as_the_client_reads_them(self):
        self.sb.write(".ssh/config", "Host a\n  IdentitiesOnly= yes\n  HostName=srv.example\n  User bob # work\n")
        self.backup()
        self.assertEqual(self.sb.vault_kv()[BASE + "default/ssh/host-0"],
                         {"host": "a", "hostname": "srv.example", "user": "bob", "port": "", "identityfile": "",
                          "identitiesonly": "yes"})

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
        self.assertRun(r, out=WARNING + CONFIRM + "Downloading from Vault...\nApplying settings...\n"
                       + summary("restored", "default", 4, 1, "Ada Lovelace", "ada@example.com"),
                       err='Key "%s" not restored: it does not name a file inside %s\n' % (deploy, other.path(".ssh")),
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

        self.make_old_format(3)
        r = self.restore()
        self.assertEqual(r.code, 0, r)
        self.assertEqual(self.sb.read(".ssh/config"),
                         "Host gh\n  HostName srv1\n  User git\n  IdentityFile ~/.ssh/k\n\n"
                         "Host x\n\n"
                         "Host a b\n  compression yes\n\n")
        self.assertEqual(self.sb.mode(".ssh/config"), 0o600)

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
                r = self.restore(stdin=stdin)
                self.assertRun(r, out=WARNING + out, err=err, code=code)
                self.assertEqual(self.sb.read(".ssh/config"), original)
                self.assertEqual(self.sb.git("config", "--global", "user.name"), "Keep Me\n")
                self.assertEqual(self.kv_gets(), [])

    def test_confirming_answers(self):
        for stdin in ("YES\n", " Y \n", "Yes\r\n", "y\n"):
            with self.subTest(stdin=stdin):
                self.sb.vault_seed(BASE + "default/git", {"user.name": "", "user.email": "", "ssh_hosts": "1"})
                self.sb.vault_seed(BASE + "default/ssh/host-0", {"host": "h"})
                r = self.restore(stdin=stdin)
                self.assertEqual(r.code, 0, r)
                self.assertEqual(self.sb.read(".ssh/config"), "Host h\n\n")
                os.remove(self.sb.path(".ssh/config"))

    def test_restore_of_a_name_never_backed_up(self):
        self.sb.write(".ssh/config", "Host keep\n")
        r = self.restore(None, "nothing")
        self.assertEqual(r.code, 1, r)
        self.assertTrue(r.err.endswith("Failed to load from Vault: failed to load git config: "
                                       "vault kv get failed: exit status 2\n"), r.err)
        self.assertEqual(self.sb.read(".ssh/config"), "Host keep\n")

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
        r = self.sb.run("git", "restore", stdin="아니요\n", lang="ko_KR.UTF-8")
        self.assertRun(r, out="\u26a0\ufe0f  경고: 현재 SSH 설정과 키를 모두 덮어씁니다!\n계속하시겠습니까? (yes/no): "
                              "복원이 취소되었습니다.\n", err="", code=0)

    # faults a plain reading of the storage layout would leave open --------
    def test_vault_failing_midway_leaves_the_config_untouched(self):
        self.sb.write(".ssh/config", "Host a\n  HostName one\nHost b\nHost c\nHost d\n")
        self.backup()
        original = "Host mine\n  HostName precious.example\n"
        self.sb.write(".ssh/config", original)
        # Calls of the restore: token lookup, get git, get host-0, get host-1,
        # then the server goes away: get host-2 fails.
        self.sb.vault_fail([{"match": [], "after": 4, "stderr": "Error: connection refused\n"}])
        r = self.restore()
        self.assertRun(r, out=WARNING + CONFIRM + "Downloading from Vault...\n",
                       err="Error: connection refused\n"
                           "Failed to load from Vault: failed to load host config: vault kv get failed: exit status 2\n",
                       code=1)
        self.assertEqual(self.sb.read(".ssh/config"), original)
        self.assertEqual(self.sb.vault_calls()[-1], ["kv", "get", "-format=json", BASE + "default/ssh/host-2"])

    def test_smaller_backup_replaces_a_larger_one(self):
        self.sb.write(".ssh/config", "".join(f"Host h{i}\n" for i in range(5)))
        self.backup()
        self.sb.write(".ssh/config", "Host h0\nHost h1\n")
        self.backup()
        r = self.restore()
        self.assertTrue(r.out.endswith(summary("restored", "default", 2, 0, "", "")), r)
        self.assertEqual(self.sb.read(".ssh/config"), "Host h0\nHost h1\n")
        self.make_old_format(2)
        r = self.restore()
        self.assertTrue(r.out.endswith(summary("restored", "default", 2, 0, "", "")), r)
        self.assertEqual(self.sb.read(".ssh/config"), "Host h0\n\nHost h1\n\n")

    def test_stale_key_entry_of_a_block_without_identity_file_is_ignored(self):
        self.sb.vault_seed(BASE + "default/git", {"user.name": "", "user.email": ""})
        self.sb.vault_seed(BASE + "default/ssh/host-0", {"host": "plain", "hostname": "p.example", "user": "",
                                                         "port": "", "identityfile": ""})
        self.sb.vault_seed(BASE + "default/ssh/keys/0", {"private": "STALE", "public": "STALE",
                                                         "path": "~/.ssh/stale"})
        self.sb.vault_seed(BASE + "default/ssh/host-1", None)
        r = self.restore()
        self.assertRun(r, code=0)
        self.assertTrue(r.out.endswith(summary("restored", "default", 1, 0, "", "")), r)
        self.assertEqual(self.sb.read(".ssh/config"), "Host plain\n  HostName p.example\n\n")
        self.assertFalse(os.path.exists(self.sb.path(".ssh/stale")))
        self.assertNotIn(["kv", "get", "-format=json", BASE + "default/ssh/keys/0"], self.sb.vault_calls())


if __name__ == "__main__":
    harness.main()
