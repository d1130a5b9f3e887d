"""tarn ssh-config install | remove | show: the server file ~/.tarn/ssh_config
and its Include at the top of ~/.ssh/config, judged with the real ssh -G; then
plain ssh, scp, sftp, rsync and git against a real sshd that trusts the vault
stand-in's certificate authority, with no tarn on their command lines."""
import json
import os
import pwd
import re
import shutil
import fcntl
import subprocess

import build_settings
import harness
import real_sshd

TARN = os.path.realpath(harness.TARN)
ENSURE = (f"'{TARN}'" if re.search(r"[^A-Za-z0-9/._+-]", TARN) else TARN) + " cert ensure"
HEADER = ("# Written by `tarn ssh-config install` from the servers of ~/.tarn/config.yaml, and again by\n"
          "# `tarn init`; `tarn ssh-config remove` deletes it. Changes made here are lost.\n")
BEGIN = "# >>> tarn ssh-config: the servers of ~/.tarn/config.yaml (`tarn ssh-config remove` takes this out)"
END = "# <<< tarn ssh-config"
INCLUDE = f"{BEGIN}\nInclude ~/.tarn/ssh_config\n{END}\n"
INSTALLED = ("Installed: ~/.ssh/config includes ~/.tarn/ssh_config (servers: {n}); plain ssh, scp, sftp, rsync and "
             "git reach them with the Vault-signed certificate\n")
UNCHANGED = "Already installed: ~/.ssh/config includes ~/.tarn/ssh_config; nothing changed\n"
REMOVED = "Removed: ~/.ssh/config no longer includes ~/.tarn/ssh_config, which is deleted\n"
SIGN = ["write", "-field=signed_key", "ssh-client-signer/sign/ec2-user"]
LOGIN_HINT = "tarn: the SSH certificate needs renewing and Vault needs a login: run `tarn vault login`\n"


def block(name, host, key="~/.ssh/vault-ssh", cert="~/.ssh/vault-ssh-cert.pub"):
    return (f"\nHost {name}\n  HostName {host}\n  User ec2-user\n  IdentityFile {key}\n  CertificateFile {cert}\n"
            "  IdentitiesOnly yes\n  StrictHostKeyChecking accept-new\n")


def server_file(servers, ensure=ENSURE, **paths):
    names = sorted(servers)
    return (HEADER + f'Match originalhost {",".join(names)} exec "{ensure}"\n'
            + "".join(block(n, servers[n], **paths) for n in names))


def account_env(root, home):
    """nss_wrapper with an account list in which the running user's home is `home`:
    ssh reads ~/.ssh/config there and expands "~" to it."""
    me = pwd.getpwuid(os.getuid())
    passwd = os.path.join(root, "passwd-" + str(abs(hash(home))))
    with open(passwd, "w") as f:
        f.write(f"{me.pw_name}:x:{me.pw_uid}:{me.pw_gid}:test:{home}:/bin/sh\n")
    asan = os.environ.get("ASAN_OPTIONS", "")
    return {"LD_PRELOAD": real_sshd.nss_wrapper(), "NSS_WRAPPER_PASSWD": passwd, "NSS_WRAPPER_GROUP": "/etc/group",
            "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0"}


class Install(harness.TarnTestCase):
    SERVERS = {"web": "10.0.0.1", "db": "db.internal"}

    def setUp(self):
        super().setUp()
        self.assertIsNotNone(real_sshd.nss_wrapper(), "scripts/install-deps.sh installs libnss-wrapper")
        self.sb.vault_login()
        self.sb.write(".tarn/config.yaml", "vault_addr: http://cfg:8200\nservers:\n  web: 10.0.0.1\n"
                                           "  db: db.internal\n")
        self.account = account_env(self.sb.root, self.sb.home)
        # A user who has the key pair already (its first making is tested on its own).
        self.sb.write(".ssh/vault-ssh", "key\n", mode=0o600)
        self.sb.write(".ssh/vault-ssh.pub", "key\n")

    def run_tarn(self, *args, **kw):
        return self.sb.run(*args, env={**self.account, **kw.pop("env", {})}, **kw)

    def ssh_g(self, host, *opts, home=None):
        env = self.sb.env(extra={**(account_env(self.sb.root, home) if home else self.account)})
        if home:
            env["HOME"] = home
        return subprocess.run(["ssh", "-G", *opts, host], capture_output=True, text=True, env=env,
                              stdin=subprocess.DEVNULL)

    def undo_sets(self):
        d = self.sb.path(".tarn", "undo")
        return sorted(os.listdir(d)) if os.path.isdir(d) else []

    def test_install_is_first_idempotent_and_read_by_ssh(self):
        user = "# mine\nHost *\n  User bob\n  IdentityFile ~/.ssh/id_ed25519\n"
        self.sb.write(".ssh/config", user)
        github = self.ssh_g("github.com")
        r = self.run_tarn("ssh-config", "install")
        self.assertSavedUndo(r, out=INSTALLED.format(n=2))
        self.assertEqual(self.sb.read(".ssh/config"), INCLUDE + user)
        self.assertEqual(self.sb.read(".tarn/ssh_config"), server_file(self.SERVERS))
        self.assertEqual(self.sb.mode(".tarn/ssh_config"), 0o600)
        sets = self.undo_sets()
        self.assertRun(self.run_tarn("ssh-config", "install"), out=UNCHANGED, err="", code=0)
        self.assertEqual(self.sb.read(".ssh/config"), INCLUDE + user)
        self.assertEqual(self.undo_sets(), sets)
        # show prints what install writes.
        self.assertRun(self.run_tarn("ssh-config", "show"), out=server_file(self.SERVERS), err="", code=0)

        # ssh reads the blocks ahead of the user's own "Host *".
        self.sb.write(".ssh/vault-ssh-cert.pub", "")
        g = self.ssh_g("web")
        self.assertEqual(g.returncode, 0, g.stderr)
        for line in ("user ec2-user", "hostname 10.0.0.1", "identityfile ~/.ssh/vault-ssh",
                     "certificatefile ~/.ssh/vault-ssh-cert.pub", "identitiesonly yes",
                     "stricthostkeychecking accept-new"):
            self.assertIn(line, g.stdout.splitlines())
        # Other hosts: the same as before, and tarn never runs for them.
        after = self.ssh_g("github.com")
        self.assertEqual((after.returncode, after.stdout), (github.returncode, github.stdout))
        debug = self.ssh_g("github.com", "-vvv")
        self.assertNotIn("Executing command", debug.stderr)
        self.assertIn("skipped exec", debug.stderr)
        self.assertIn("Executing command", self.ssh_g("web", "-vvv").stderr)

    def test_remove_restores_the_bytes(self):
        cases = [
            ("no configuration", None),
            ("a configuration", "Host gh\n  HostName github.com\n\nHost *\n  User bob\n"),
            ("CR LF line ends", "Host gh\r\n  HostName github.com\r\n"),
            ("no final line end", "Host gh\n  Port 22"),
            ("starts with a blank line and a comment", "\n# top\nInclude other\n"),
        ]
        for name, before in cases:
            with self.subTest(name):
                self.setUp()
                if before is not None:
                    self.sb.write(".ssh/config", before)
                r = self.run_tarn("ssh-config", "install")
                self.assertEqual(r.code, 0, r)
                ending = "\r\n" if before and "\r\n" in before else "\n"
                self.assertEqual(self.sb.read(".ssh/config") if ending == "\n" else
                                 open(self.sb.path(".ssh/config"), newline="").read(),
                                 INCLUDE.replace("\n", ending) + (before or ""))
                r = self.run_tarn("ssh-config", "remove")
                self.assertSavedUndo(r, out=REMOVED)
                if before is None:
                    self.assertFalse(os.path.exists(self.sb.path(".ssh/config")))
                else:
                    with open(self.sb.path(".ssh/config"), "rb") as f:
                        self.assertEqual(f.read(), before.encode())
                self.assertFalse(os.path.exists(self.sb.path(".tarn/ssh_config")))
                self.assertRun(self.run_tarn("ssh-config", "remove"),
                               out="Nothing to remove: ~/.ssh/config does not include tarn's server file\n",
                               err="", code=0)

    def test_install_waits_for_the_ssh_configuration_s_lock(self):
        # Another run holds the lock and edits ~/.ssh/config meanwhile: install
        # waits, then edits what that run left, losing nothing.
        self.sb.write(".ssh/config", "Host gh\n  HostName github.com\n")
        lock_path = self.sb.path(".ssh", "config.lock")
        with open(lock_path, "w") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            proc = subprocess.Popen([harness.TARN, "ssh-config", "install"], env=self.sb.env(extra=self.account),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    cwd=self.sb.home)
            try:
                self.assertTrue(harness.wait_until_open(proc, lock_path), "install never asked for the lock")
                self.assertIsNone(proc.poll())
                self.assertEqual(self.sb.read(".ssh/config"), "Host gh\n  HostName github.com\n")
                self.assertFalse(os.path.exists(self.sb.path(".tarn", "ssh_config")))
                self.sb.write(".ssh/config", "Host gh\n  HostName github.com\nHost added\n  HostName meanwhile\n")
            finally:
                fcntl.flock(held, fcntl.LOCK_UN)
            out, err = proc.communicate(timeout=120)
        self.assertEqual((proc.returncode, err.decode()), (0, ""), out)
        self.assertEqual(self.sb.read(".ssh/config"),
                         INCLUDE + "Host gh\n  HostName github.com\nHost added\n  HostName meanwhile\n")

    def test_first_install_makes_the_key_pair_its_blocks_name(self):
        shutil.rmtree(self.sb.path(".ssh"))
        r = self.run_tarn("ssh-config", "install", "--dry-run")
        self.assertEqual(r.code, 0, r)
        self.assertFalse(os.path.exists(self.sb.path(".ssh", "vault-ssh")), "a dry run made a key")
        r = self.run_tarn("ssh-config", "install")
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.assertTrue(r.out.startswith("Created the SSH key pair ~/.ssh/vault-ssh (ed25519)\nInstalled: "), r)
        self.assertEqual((self.sb.mode(".ssh/vault-ssh"), self.sb.mode(".ssh") & 0o077), (0o600, 0))
        derived = subprocess.run(["ssh-keygen", "-y", "-P", "", "-f", self.sb.path(".ssh", "vault-ssh")],
                                 capture_output=True, text=True, check=True).stdout
        self.assertEqual(derived.split()[:2], self.sb.read(".ssh/vault-ssh.pub").split()[:2])
        self.assertEqual(derived.split()[0], "ssh-ed25519")
        key = self.sb.read(".ssh/vault-ssh")
        # Once there, it is never made again: the second run says nothing of it.
        r = self.run_tarn("ssh-config", "install")
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.assertNotIn("key pair", r.out)
        self.assertEqual(self.sb.read(".ssh/vault-ssh"), key)

    def test_remove_finds_markers_an_editor_indented(self):
        user = "Host gh\n  HostName github.com\n"
        for indent in ("  ", "\t", "    "):
            with self.subTest(indent=indent):
                self.setUp()
                self.sb.write(".ssh/config", "".join(indent + line + "\n" for line in INCLUDE.splitlines()) + user)
                self.sb.write(".tarn/ssh_config", server_file(self.SERVERS))
                self.assertSavedUndo(self.run_tarn("ssh-config", "remove"), out=REMOVED)
                self.assertEqual(self.sb.read(".ssh/config"), user)
                self.assertFalse(os.path.exists(self.sb.path(".tarn/ssh_config")))

    def test_remove_refuses_an_include_it_cannot_take_out(self):
        # The markers are gone but ssh still reads the server file: saying that
        # the configuration no longer includes it would be untrue.
        content = "Host gh\n  HostName github.com\n\n# tarn\n  Include ~/.tarn/ssh_config\n"
        self.sb.write(".ssh/config", content)
        self.sb.write(".tarn/ssh_config", server_file(self.SERVERS))
        r = self.run_tarn("ssh-config", "remove")
        self.assertRun(r, out="", code=1,
                       err="Failed to remove the SSH configuration: ~/.ssh/config line 5 (`  Include ~/.tarn/ssh_config`) "
                           "still includes ~/.tarn/ssh_config, but tarn's marker lines around it are gone: "
                           "take that line out by hand\n")
        self.assertEqual(self.sb.read(".ssh/config"), content)
        self.assertEqual(self.sb.read(".tarn/ssh_config"), server_file(self.SERVERS))
        self.assertEqual(self.undo_sets(), [])

    def test_a_symlinked_configuration_keeps_its_link(self):
        target = os.path.join(self.sb.root, "dotfiles", "ssh_config")
        os.makedirs(os.path.dirname(target))
        with open(target, "w") as f:
            f.write("Host gh\n  HostName github.com\n")
        os.makedirs(self.sb.path(".ssh"), mode=0o700, exist_ok=True)
        os.symlink("../../dotfiles/ssh_config", self.sb.path(".ssh", "config"))
        for args, content in ((("install",), INCLUDE + "Host gh\n  HostName github.com\n"),
                              (("remove",), "Host gh\n  HostName github.com\n")):
            self.assertEqual(self.run_tarn("ssh-config", *args).code, 0)
            self.assertEqual(os.readlink(self.sb.path(".ssh", "config")), "../../dotfiles/ssh_config")
            with open(target) as f:
                self.assertEqual(f.read(), content)

    def test_dry_run_shows_and_changes_nothing(self):
        self.sb.write(".ssh/config", "Host gh\n  HostName github.com\n")
        r = self.run_tarn("ssh-config", "install", "--dry-run")
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.assertIn(f"+{BEGIN}\n+Include ~/.tarn/ssh_config\n+{END}\n Host gh\n", r.out)
        self.assertIn("+Host web\n", r.out)
        self.assertEqual(self.sb.read(".ssh/config"), "Host gh\n  HostName github.com\n")
        self.assertFalse(os.path.exists(self.sb.path(".tarn/ssh_config")))
        self.assertEqual(self.undo_sets(), [])
        self.run_tarn("ssh-config", "install")
        r = self.run_tarn("ssh-config", "remove", "--dry-run")
        self.assertIn(f"-Include ~/.tarn/ssh_config\n", r.out)
        self.assertTrue(os.path.exists(self.sb.path(".tarn/ssh_config")))

    def test_hostile_servers_of_the_list_are_left_out(self):
        os.remove(self.sb.path(".tarn/config.yaml"))
        name_chars = "may contain only letters, digits, '.', '-' and '_'"
        host_chars = "host may contain only letters, digits, '.', '-', '_' and ':'"
        servers = {
            "OK": ("10.0.0.8", None),
            "with blank": ("h", "name " + name_chars),
            'q"uote': ("h", "name " + name_chars),
            "star*": ("h", "name " + name_chars),
            "what?": ("h", "name " + name_chars),
            "!neg": ("h", "name " + name_chars),
            "a,b": ("h", "name " + name_chars),
            "pct%h": ("h", "name " + name_chars),
            "hash#": ("h", "name " + name_chars),
            "-oProxyCommand=x": ("h", "name " + name_chars),
            "-lead": ("h", "name must not begin with '-'"),
            "tab\there": ("h", "name must not contain a tab"),
            "ok": ("10.0.0.9", None),
            "h1": ("bad host", host_chars),
            "h2": ("-oProxyCommand=touch /tmp/pwned", host_chars),
            "h3": ("h%n", host_chars),
            "h4": ("h#x", host_chars),
            "h5": ("h\nProxyCommand touch /tmp/pwned", "host must not contain a line break"),
            "h6": ("-x", "host must not begin with '-'"),
            "h7": ("h'q", host_chars),
        }
        # As a configuration file holds them: init refuses those with control
        # characters before it writes one.
        self.sb.write(".tarn/config.yaml", "servers:\n" + "".join(
            f"  {json.dumps(k)}: {json.dumps(v)}\n" for k, (v, _) in servers.items()))
        r = self.run_tarn("ssh-config", "install")
        warnings = "".join(
            "Warning: server %s (host %s) left out of ~/.tarn/ssh_config: %s\n" % (json.dumps(n), json.dumps(v), why)
            for n, (v, why) in sorted(servers.items()) if why)
        self.assertSavedUndo(r, out=INSTALLED.format(n=2), err=warnings)
        self.assertEqual(self.sb.read(".tarn/ssh_config"), server_file({"OK": "10.0.0.8", "ok": "10.0.0.9"}))
        for name, host in (("OK", "10.0.0.8"), ("ok", "10.0.0.9")):
            g = self.ssh_g(name)
            self.assertEqual(g.returncode, 0, g.stderr)
            self.assertIn(f"hostname {host}", g.stdout.splitlines())
        self.assertFalse(os.path.exists("/tmp/pwned"))

    def test_names_the_user_already_reaches_are_left_out(self):
        github, gitlab = build_settings.git_hosts()
        still = "; `tarn ssh` still reaches the server"
        # A profile's block and a Host line in an included file, as the user has them.
        user = ("Include conf.d/*\n"
                "Host gh-work\n  HostName github.com\n  User git\n  IdentityFile ~/.ssh/tarn_work_github\n")
        self.sb.write(".ssh/config", user)
        self.sb.write(".ssh/conf.d/personal", "Host personal MINE\n  HostName home.example\n  User me\n")
        servers = {
            github: ("10.0.0.2", "it is the GitHub host" + still),
            gitlab.upper(): ("10.0.0.3", "it is the GitLab host" + still),
            "gh-work": ("10.0.0.4", "~/.ssh/config line 2 already has a Host line for it" + still),
            "mine": ("10.0.0.5", "~/.ssh/conf.d/personal line 1 already has a Host line for it" + still),
            "web": ("10.0.0.1", None),
        }
        self.sb.write(".tarn/config.yaml", "servers:\n" + "".join(f"  {n}: {h}\n" for n, (h, _) in servers.items()))
        before = {n: self.ssh_g(n).stdout for n in servers}
        warnings = "".join(f'Warning: server "{n}" (host "{h}") left out of ~/.tarn/ssh_config: {why}\n'
                           for n, (h, why) in sorted(servers.items()) if why)
        self.assertRun(self.run_tarn("ssh-config", "show"), out=server_file({"web": "10.0.0.1"}), err=warnings,
                       code=0)
        self.assertSavedUndo(self.run_tarn("ssh-config", "install"), out=INSTALLED.format(n=1), err=warnings)
        self.assertEqual(self.sb.read(".tarn/ssh_config"), server_file({"web": "10.0.0.1"}))
        # ssh reads each taken name as before; only the server is new.
        for name in servers:
            with self.subTest(name):
                g = self.ssh_g(name)
                self.assertEqual(g.returncode, 0, g.stderr)
                if name == "web":
                    self.assertIn("user ec2-user", g.stdout.splitlines())
                else:
                    self.assertEqual(g.stdout, before[name])
                    self.assertNotIn("ec2-user", g.stdout)
                    self.assertNotIn("Executing command", self.ssh_g(name, "-vvv").stderr)
        # doctor says the same, of the file as it now is (three lines more on top).
        r = self.run_tarn("doctor", "--offline", "--json")
        [check] = [c for c in json.loads(r.out)["checks"] if c["id"] == "ssh_servers"]
        self.assertEqual(check["status"], "warn")
        self.assertEqual(check["summary"], "; ".join(
            f'server "{n}" left out of ~/.tarn/ssh_config: {why}'.replace("config line 2", "config line 5")
            for n, (_, why) in sorted(servers.items()) if why))
        self.assertEqual(check["fix"], "give the server another name in Vault's server list; "
                                       "`tarn ssh <name>` still reaches it")

    def test_doctor_fails_a_file_that_takes_over_a_host(self):
        github, _ = build_settings.git_hosts()
        self.assertEqual(self.run_tarn("ssh-config", "install").code, 0)
        r = self.run_tarn("doctor", "--offline", "--json")
        [check] = [c for c in json.loads(r.out)["checks"] if c["id"] == "ssh_servers"]
        self.assertEqual((check["status"], check["summary"]),
                         ("ok", "~/.tarn/ssh_config: 2 servers, none named like a host reached otherwise"))
        # A file written before the name was taken: install rewrites it.
        self.sb.write(".tarn/ssh_config", server_file({**self.SERVERS, github: "10.0.0.2"}))
        r = self.run_tarn("doctor", "--offline", "--json")
        [check] = [c for c in json.loads(r.out)["checks"] if c["id"] == "ssh_servers"]
        self.assertEqual((check["status"], check["summary"], check["fix"]),
                         ("fail", f'~/.tarn/ssh_config takes over "{github}": it is the GitHub host; '
                                  "`tarn ssh` still reaches the server", "run `tarn ssh-config install`"))
        self.assertEqual(r.code, 1)
        self.assertEqual(self.run_tarn("ssh-config", "install").code, 0)
        self.assertEqual(self.sb.read(".tarn/ssh_config"), server_file(self.SERVERS))
        self.run_tarn("ssh-config", "remove")
        r = self.run_tarn("doctor", "--offline", "--json")
        [check] = [c for c in json.loads(r.out)["checks"] if c["id"] == "ssh_servers"]
        self.assertEqual((check["status"], check["summary"]),
                         ("ok", "~/.ssh/config does not include ~/.tarn/ssh_config: plain ssh to the servers is "
                                "not set up"))

    def test_korean(self):
        r = self.run_tarn("ssh-config", "install", lang="ko_KR.UTF-8")
        self.assertTrue(r.out.startswith("설치했습니다: ~/.ssh/config이(가) ~/.tarn/ssh_config을(를) 포함합니다 (서버 2개)"),
                        r)
        self.sb.write(".tarn/config.yaml", "servers:\n  'a b': h\n  web: w\n")
        r = self.run_tarn("ssh-config", "show", lang="ko_KR.UTF-8")
        self.assertRun(r, err='경고: 서버 "a b" (호스트 "h")을(를) ~/.tarn/ssh_config에서 뺐습니다: '
                              "name may contain only letters, digits, '.', '-' and '_'\n", code=0)

    def test_init_refreshes_an_installed_file(self):
        self.sb.vault_seed("secret/tarn-cli/config", {"api": "api.internal"})
        # Not installed: init leaves it so.
        r = self.run_tarn("init", stdin="y\n")
        self.assertEqual(r.code, 0, r)
        self.assertFalse(os.path.exists(self.sb.path(".tarn/ssh_config")))
        self.assertFalse(os.path.exists(self.sb.path(".ssh/config")))
        for flags, ensure in (((), ENSURE), (("--agent",), ENSURE + " --agent")):
            with self.subTest(flags):
                self.run_tarn("ssh-config", "remove")
                self.sb.write(".tarn/config.yaml", "servers:\n  web: 10.0.0.1\n")
                self.assertEqual(self.run_tarn("ssh-config", "install", *flags).code, 0)
                self.assertEqual(self.sb.read(".tarn/ssh_config"), server_file({"web": "10.0.0.1"}, ensure))
                r = self.run_tarn("init", stdin="y\n")
                self.assertRun(r, err="", code=0)
                self.assertTrue(r.out.endswith("  api: api.internal\n"
                                               "Rewrote ~/.tarn/ssh_config for the new server list (servers: 1)\n"), r)
                self.assertEqual(self.sb.read(".tarn/ssh_config"), server_file({"api": "api.internal"}, ensure))
                self.assertEqual(self.sb.read(".ssh/config"), INCLUDE)

    def test_any_home_directory(self):
        homes = ["home with blanks", "o'brien \"quoted\" back\\slash #hash", "50%h percent"]
        for name in homes:
            home = os.path.join(self.sb.root, name)
            os.makedirs(os.path.join(home, ".tarn"))
            shutil.copy(self.sb.path(".tarn/config.yaml"), os.path.join(home, ".tarn/config.yaml"))
            with self.subTest(name, account_home="the same"):
                r = self.sb.run("ssh-config", "install", env={**account_env(self.sb.root, home), "HOME": home})
                self.assertEqual(r.code, 0, r)
                with open(os.path.join(home, ".tarn/ssh_config")) as f:
                    self.assertEqual(f.read(), server_file(self.SERVERS))
                g = self.ssh_g("web", home=home)
                self.assertEqual(g.returncode, 0, g.stderr)
                self.assertIn("hostname 10.0.0.1", g.stdout.splitlines())
                self.assertIn("certificatefile ~/.ssh/vault-ssh-cert.pub", g.stdout.splitlines())
            with self.subTest(name, account_home="another"):
                # ssh's "~" is not $HOME: the paths go in full, and read back as written.
                other = os.path.join(self.sb.root, "elsewhere")
                os.makedirs(other, exist_ok=True)
                shutil.rmtree(os.path.join(home, ".ssh"))
                r = self.sb.run("ssh-config", "install", env={**account_env(self.sb.root, other), "HOME": home})
                if "%" in name or "\\" in name:
                    # ssh would read the Include path as a pattern or expand it.
                    self.assertRun(r, out="", err="Failed to install the SSH configuration: Include path must not "
                                                   "contain '*', '?', '[', '\\', '%' or \"${\": "
                                                   f"{home}/.tarn/ssh_config\n", code=1)
                    continue
                self.assertEqual(r.code, 0, r)
                g = self.ssh_g("web", "-F", os.path.join(home, ".ssh", "config"), home=other)
                self.assertEqual(g.returncode, 0, g.stderr)
                lines = g.stdout.splitlines()
                self.assertIn(f"identityfile {home}/.ssh/vault-ssh", lines)
                self.assertIn(f"certificatefile {home}/.ssh/vault-ssh-cert.pub", lines)
                self.assertIn("hostname 10.0.0.1", lines)


class RealServer(harness.TarnTestCase):
    """Plain tools against a real sshd, through the installed configuration."""

    def setUp(self):
        super().setUp()
        missing = real_sshd.available()
        self.assertIsNone(missing, "scripts/install-deps.sh installs what the real server needs")
        for tool in ("scp", "sftp", "rsync", "ssh-keygen"):
            self.assertIsNotNone(shutil.which(tool), f"{tool} is missing (scripts/install-deps.sh)")
            self.sb.link(tool, shutil.which(tool))
        self.ca = os.path.join(self.sb.vault_state, "ca")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "stand-in CA", "-f", self.ca],
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        self.sshd = real_sshd.RealSshd(self.sb.root, self.ca + ".pub", client_home=self.sb.home, client_config=False)
        self.addCleanup(self.sshd.stop)
        self.sb.vault_login()
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", self.sb.path(".ssh", "vault-ssh")],
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        self.sb.write(".tarn/config.yaml", "vault_addr: http://cfg:8200\nservers:\n  web: 127.0.0.1\n")
        # The user's own settings for the test server: its port, and no agent or prompt.
        self.user_config = (f"Match host 127.0.0.1\n  Port {self.sshd.port}\n  BatchMode yes\n"
                            "  IdentityAgent none\n  LogLevel ERROR\n")
        self.sb.write(".ssh/config", self.user_config)
        r = self.sb.run("ssh-config", "install", env=self.sshd.env())
        self.assertEqual(r.code, 0, r)
        self.work = os.path.join(self.sb.root, "work")
        os.makedirs(self.work)

    def tool(self, *args, stdin=None):
        env = self.sb.env(extra=self.sshd.env())
        return subprocess.run(list(args), capture_output=True, text=True, env=env, cwd=self.work,
                              input=stdin, stdin=None if stdin is not None else subprocess.DEVNULL, timeout=120)

    def assertOk(self, r):
        self.assertEqual(r.returncode, 0, f"{r.args}: {r.stdout}{r.stderr}")

    def remote(self, *parts):
        return os.path.join(self.sshd.remote_home, *parts)

    def signings(self):
        return [c for c in self.sb.vault_calls() if c[:3] == SIGN]

    def test_plain_tools_reach_the_server_with_one_signing(self):
        r = self.tool("ssh", "web", "echo", "hello from $USER")
        self.assertOk(r)
        self.assertEqual(r.stdout, "hello from ec2-user\n")
        self.assertEqual(len(self.signings()), 1)
        self.assertEqual(self.sb.run("cert", "status").code, 0)

        with open(os.path.join(self.work, "up.txt"), "w") as f:
            f.write("up\n")
        self.assertOk(self.tool("scp", "up.txt", "web:up.txt"))
        with open(self.remote("up.txt")) as f:
            self.assertEqual(f.read(), "up\n")
        with open(self.remote("down.txt"), "w") as f:
            f.write("down\n")
        self.assertOk(self.tool("scp", "web:down.txt", "down.txt"))
        with open(os.path.join(self.work, "down.txt")) as f:
            self.assertEqual(f.read(), "down\n")

        batch = os.path.join(self.work, "batch")
        with open(batch, "w") as f:
            f.write("put up.txt sftp-up.txt\nget down.txt sftp-down.txt\n")
        self.assertOk(self.tool("sftp", "-b", batch, "web"))
        self.assertTrue(os.path.exists(self.remote("sftp-up.txt")))
        self.assertTrue(os.path.exists(os.path.join(self.work, "sftp-down.txt")))

        os.makedirs(os.path.join(self.work, "tree", "sub"))
        with open(os.path.join(self.work, "tree", "sub", "f"), "w") as f:
            f.write("rsync\n")
        self.assertOk(self.tool("rsync", "-a", "-e", "ssh", "tree/", "web:tree/"))
        with open(self.remote("tree", "sub", "f")) as f:
            self.assertEqual(f.read(), "rsync\n")

        subprocess.run(["git", "init", "-q", "--bare", "-b", "main", self.remote("repo.git")], check=True)
        self.assertOk(self.tool("git", "clone", "-q", "web:repo.git", "clone"))
        clone = os.path.join(self.work, "clone")
        with open(os.path.join(clone, "README"), "w") as f:
            f.write("hi\n")
        for args in (("add", "README"), ("-c", "user.name=T", "-c", "user.email=t@example.org", "commit", "-qm", "c1"),
                     ("push", "-q", "origin", "HEAD:main")):
            self.assertOk(self.tool("git", "-C", clone, *args))
        log = subprocess.run(["git", "--git-dir", self.remote("repo.git"), "log", "--format=%s", "main"],
                             capture_output=True, text=True)
        self.assertEqual(log.stdout, "c1\n")

        # Every connection after the first reused the certificate.
        self.assertEqual(len(self.signings()), 1)
        self.assertEqual(len(self.sshd.accepted()), 7)

    def test_an_expired_certificate_is_renewed_by_the_next_ssh(self):
        subprocess.run(["ssh-keygen", "-q", "-s", self.ca, "-I", "old", "-n", "ec2-user", "-V", "-2h:-1h",
                        self.sb.path(".ssh", "vault-ssh.pub")], check=True, stdin=subprocess.DEVNULL)
        with open(self.sb.path(".ssh", "vault-ssh-cert.pub")) as f:
            old = f.read()
        self.assertOk(self.tool("ssh", "web", "true"))
        self.assertNotEqual(self.sb.read(".ssh/vault-ssh-cert.pub"), old)
        self.assertEqual(len(self.signings()), 1)
        self.assertOk(self.tool("ssh", "web", "true"))
        self.assertEqual(len(self.signings()), 1)

    def test_a_token_needing_login_gives_the_hint_and_no_prompt(self):
        for lang, hint in (("en_US.UTF-8", LOGIN_HINT),
                           ("ko_KR.UTF-8", "tarn: SSH 인증서를 갱신해야 하는데 Vault 로그인이 필요합니다: "
                                           "`tarn vault login`을 실행하세요\n")):
            with self.subTest(lang):
                self.sb.clear_standin_log("vault")
                self.sb.vault_login(valid=False)
                env_lang = {"LANG": lang}
                env = self.sb.env(lang=lang, extra=self.sshd.env())
                r = subprocess.run(["ssh", "web", "true"], capture_output=True, text=True, env={**env, **env_lang},
                                   cwd=self.work, input="y\n", timeout=120)
                self.assertEqual(r.returncode, 255, r)
                self.assertTrue(r.stderr.startswith(hint), r.stderr)
                self.assertIn("Permission denied (publickey)", r.stderr)
                self.assertNotIn("login", [c[0] for c in self.sb.vault_calls()])
                # The user's stdin reaches no call: the signing reads only the key tarn pipes to it.
                self.assertEqual([c["stdin"] for c in self.sb.vault_log()],
                                 ["pipe" if c["args"][:1] == ["write"] else "null" for c in self.sb.vault_log()])
                self.assertFalse(os.path.exists(self.sb.path(".ssh", "vault-ssh-cert.pub")))

    def test_remove_puts_the_configuration_back(self):
        self.assertOk(self.tool("ssh", "web", "true"))
        r = self.sb.run("ssh-config", "remove", env=self.sshd.env())
        self.assertEqual(r.code, 0, r)
        self.assertEqual(self.sb.read(".ssh/config"), self.user_config)
        # Plain ssh no longer knows the server by name.
        self.assertNotEqual(self.tool("ssh", "web", "true").returncode, 0)


if __name__ == "__main__":
    harness.main()
