"""Applying profiles next to the user's own ~/.ssh/config, judged by the real ssh -G.

Names that paths or the configuration cannot carry are refused by every command
before Vault is asked; the set / status / push / set round trip changes
nothing; applies run at once all land. (test_ssh_config_values.py holds the
table of stored values.)
"""
import json
import os
import shutil
import subprocess
import unittest

import harness

FOLDER = "secret/tarn-cli/git"
PRIV = "-----BEGIN OPENSSH PRIVATE KEY-----\nssh-ed25519 body\n-----END OPENSSH PRIVATE KEY-----\n"
PUB = "ssh-ed25519 AAAAstored\n"

GITHUB = {"user_name": "Ann Lee", "user_email": "ann@work.example", "ssh_host": "gh-work",
          "ssh_hostname": "github.com", "ssh_key_type": "ed25519", "ssh_private_key": PRIV,
          "ssh_public_key": PUB, "pat": "tok", "gh_username": "alice"}
GITLAB = {"user_name": "Lab User", "user_email": "lab@work.example", "ssh_host": "gl-work",
          "ssh_hostname": "gitlab.example.com", "ssh_key_type": "ed25519",
          "ssh_private_key": "GITLAB-PRIVATE", "ssh_public_key": "ssh-ed25519 AAAAgitlab\n"}

# The user's own configuration: a block of tarn's alias written by hand in
# lower case, then blocks in every spelling that must survive its
# replacement. Host and HostName differ everywhere.
USER_CONFIG = ("# mine\n"
               "Host personal\n  HostName personal.example.org\n  User me\n  Port 2200\n"
               "\n"
               "host gh-work\n  HostName old.example\n  User old\n"
               "Match host=matched.example\n  User matchuser\n  Port 2201\n"
               "Host=eq-host\n  HostName eq.example.net\n"
               "Host\ttabbed\n  HostName tab.example.net\n  Port 2202\n")
OTHER_HOSTS = ["personal", "matched.example", "eq-host", "tabbed", "unlisted.example"]

def ssh_g(sb, host):
    """The options ssh -G resolves for host from ~/.ssh/config: key -> list of values."""
    r = subprocess.run([shutil.which("ssh"), "-G", "-F", sb.path(".ssh/config"), host], capture_output=True,
                       text=True, stdin=subprocess.DEVNULL, env=sb.env(extra={"PATH": os.environ["PATH"]}))
    if r.returncode != 0:
        return {"<failed>": [r.stderr]}
    options = {}
    for line in r.stdout.split("\n"):
        if line:
            key, _, value = line.partition(" ")
            options.setdefault(key, []).append(value)
    return options


def snapshot(sb):
    """Every file under ~/.ssh and the global git config, byte for byte."""
    files = {}
    for base in (sb.path(".ssh"), sb.home):
        for name in sorted(os.listdir(base)) if os.path.isdir(base) else []:
            path = os.path.join(base, name)
            if os.path.isfile(path) and not name.endswith(".lock"):
                with open(path, "rb") as f:
                    files[path] = f.read()
    return files


class HostileNames(harness.TarnTestCase):
    NAMES = ["my profile", 'a"b', "a#b", "a%b", "a$b", "a/b", ".x", "a\tb", "a*b", "a\rb", "a\nb"]

    def test_every_command_refuses_before_vault(self):
        self.sb.vault_login()
        commands = [
            lambda n: ("git", "profile", "set", n), lambda n: ("git", "profile", "delete", n),
            lambda n: ("git", "sync", "pull", n), lambda n: ("git", "sync", "push", n),
            lambda n: ("git", "sync", "status", n), lambda n: ("git", "ssh", "generate", n, "github"),
            lambda n: ("git", "pat", "set", n, "github"), lambda n: ("gh", "set", n, "alice"),
            lambda n: ("gh", "switch", n), lambda n: ("gh", "remove", n),
            lambda n: ("git", "backup", n), lambda n: ("git", "restore", n),
        ]
        for name in self.NAMES:
            quoted = json.dumps(name)
            for command in commands:
                args = command(name)
                with self.subTest(args=args):
                    r = self.sb.run(*args, stdin="yes\n")
                    self.assertRun(r, out="", err=f"invalid profile name {quoted}\n", code=1)
            provider_commands = [("git", "ssh", "generate", "work", name), ("git", "pat", "set", "work", name)]
            # The -p list is read as comma-separated values: a quote or a line
            # break is the list reader's business before any name is seen.
            if not any(c in name for c in '"\r\n'):
                provider_commands.append(("git", "sync", "push", "work", "-p", name))
            for args in provider_commands:
                with self.subTest(args=args):
                    r = self.sb.run(*args, stdin="tok\n")
                    self.assertRun(r, out="", err=f"invalid provider name {quoted}\n", code=1)
        self.assertEqual(self.sb.vault_log(), [])
        self.assertFalse(os.path.exists(self.sb.path(".ssh")))


@unittest.skipUnless(shutil.which("ssh"), "ssh not installed")
class RoundTrip(harness.TarnTestCase):
    # No ssh_host or ssh_hostname line: only the token, which the machine
    # does not hold, differs.
    MATCH = "Differences:\n- [github] pat: local=(diff) remote=(diff)\n"

    def test_set_status_push_set_changes_nothing(self):
        self.sb.vault_login()
        self.sb.write(".ssh/config", USER_CONFIG, mode=0o600)
        self.sb.vault_seed(f"{FOLDER}/work/github", GITHUB)
        self.sb.vault_seed(f"{FOLDER}/work/gitlab", GITLAB)
        before = {host: ssh_g(self.sb, host) for host in OTHER_HOSTS}
        self.assertRun(self.sb.run("git", "profile", "set", "work"), err="")
        stored = self.sb.vault_kv()
        config = self.sb.read(".ssh/config")
        # The hand-written "host gh-work" block was replaced where it stood.
        self.assertTrue(config.startswith(USER_CONFIG.split("host gh-work")[0] + "Host gh-work\n"), config)
        self.assertEqual(ssh_g(self.sb, "gh-work")["hostname"], ["github.com"])
        # The local view holds no token, so "pat" always differs; the machine's identity is github's alone.
        self.assertRun(self.sb.run("git", "sync", "status", "work"), out="Differences:\n"
                       "- [github] pat: local=(diff) remote=(diff)\n", err="")
        r = self.sb.run("git", "sync", "push", "work", "-p", "github")
        self.assertEqual(r.code, 0, r)
        self.assertEqual(self.sb.vault_kv(), stored)
        self.assertRun(self.sb.run("git", "profile", "set", "work"), err="")
        self.assertEqual(self.sb.vault_kv(), stored)
        self.assertEqual(self.sb.read(".ssh/config"), config)
        for host in OTHER_HOSTS:
            self.assertEqual(ssh_g(self.sb, host), before[host], host)

    def test_status_matches_after_set(self):
        self.sb.vault_login()
        self.sb.vault_seed(f"{FOLDER}/work/github", dict(GITHUB, ssh_host=" gh-work "))
        self.assertRun(self.sb.run("git", "profile", "set", "work"), err="")
        # The stored alias has blanks around it: apply wrote it without them.
        self.assertRun(self.sb.run("git", "sync", "status", "work"), out=self.MATCH, err="")
        self.sb.vault_seed(f"{FOLDER}/work/github", dict(GITHUB, ssh_hostname="other.example"))
        self.assertRun(self.sb.run("git", "sync", "status", "work"), out="Differences:\n"
                       "- [github] ssh_hostname: local=github.com remote=other.example\n"
                       "- [github] pat: local=(diff) remote=(diff)\n", err="")
        self.sb.vault_seed(f"{FOLDER}/work/github", GITHUB)
        self.assertRun(self.sb.run("git", "sync", "status", "work"), out=self.MATCH, err="")


@unittest.skipUnless(shutil.which("ssh"), "ssh not installed")
class BlockBeforeWiderBlocks(harness.TarnTestCase):
    """The client takes the first value it meets: the applied block must come
    before every block that could also apply to its alias."""
    DEFAULTS = "Host *\n  User jdoe\n  IdentityFile ~/.ssh/id_personal\n  HostName wrong.example\n"
    CONFIGS = [
        ("ends with Host *", "Host personal\n  HostName personal.example.org\n\n# defaults\n" + DEFAULTS),
        ("wildcard pattern", "Host gh-*\n  User wild\n  IdentityFile ~/.ssh/id_wild\n"),
        ("Match block", "Match all\n  User matched\n  IdentityFile ~/.ssh/id_matched\n"),
        ("CR LF, applied block already after Host *",
         (DEFAULTS + "Host gh-work\n  HostName old.example\n  User old\n").replace("\n", "\r\n")),
    ]

    def test_applied_alias_resolves_to_the_profile(self):
        self.sb.vault_login()
        self.sb.vault_seed(f"{FOLDER}/work/github", GITHUB)
        for name, config in self.CONFIGS:
            with self.subTest(config=name):
                self.sb.write(".ssh/config", config, mode=0o600)
                self.assertRun(self.sb.run("git", "profile", "set", "work"), err="")
                got = ssh_g(self.sb, "gh-work")
                self.assertEqual((got.get("user"), got.get("hostname"), got.get("identityfile", [""])[0]),
                                 (["git"], ["github.com"], "~/.ssh/tarn_work_github"), got)
                written = self.sb.read(".ssh/config")
                # Applying again changes nothing.
                self.assertRun(self.sb.run("git", "profile", "set", "work"), err="")
                self.assertEqual(self.sb.read(".ssh/config"), written)
                self.assertEqual(written.count("Host gh-work"), 1, written)
                if "\r\n" in config:
                    with open(self.sb.path(".ssh/config"), "rb") as f:
                        raw = f.read()
                    self.assertEqual(raw.count(b"\n"), raw.count(b"\r\n"), raw)


@unittest.skipUnless(shutil.which("ssh"), "ssh not installed")
class SettingsTakenElsewhere(harness.TarnTestCase):
    """A line the client meets before the applied block (a global option, a
    file included at the top) decides the value: the command warns, naming
    that line, and ssh -G agrees that it wins."""

    def warning(self, setting, where, text, maybe=False):
        if maybe:
            return (f"Warning: ssh may take {setting} for gh-work from {where} (under a Match it judges when "
                    f"connecting), not from the block tarn wrote: {text}\n")
        return f"Warning: ssh takes {setting} for gh-work from {where}, not from the block tarn wrote: {text}\n"

    def test_the_winning_line_is_named(self):
        self.sb.vault_login()
        self.sb.vault_seed(f"{FOLDER}/work/github", GITHUB)
        conf_d = self.sb.path(".ssh/conf.d")
        cases = [
            ("global options above every Host line",
             "User jdoe\n\tIdentityFile ~/.ssh/id_personal  \nHost personal\n  HostName personal.example.org\n", {},
             self.warning("User", "~/.ssh/config line 1", "User jdoe")
             + self.warning("IdentityFile", "~/.ssh/config line 2", "IdentityFile ~/.ssh/id_personal"),
             {"user": "jdoe", "identityfile": "~/.ssh/id_personal", "hostname": "github.com"}),
            ("a file included at the top",
             f"Include {conf_d}/*.conf\nHost personal\n  HostName personal.example.org\n",
             {".ssh/conf.d/10-defaults.conf": "Host *\n  HostName proxy.example.net\n"},
             self.warning("HostName", "~/.ssh/conf.d/10-defaults.conf line 2", "HostName proxy.example.net"),
             {"user": "git", "identityfile": "~/.ssh/tarn_work_github", "hostname": "proxy.example.net"}),
            ("an included Match the client judges when connecting",
             f"Include {conf_d}/*.conf\n",
             {".ssh/conf.d/20-vpn.conf": "Match exec true\n  User vpnuser\n"},
             self.warning("User", "~/.ssh/conf.d/20-vpn.conf line 2", "User vpnuser", maybe=True),
             {"user": "vpnuser", "identityfile": "~/.ssh/tarn_work_github", "hostname": "github.com"}),
            ("the same value elsewhere is no warning",
             "User git\nHost *\n  IdentityFile %d/.ssh/tarn_work_github\n", {}, "",
             {"user": "git", "identityfile": "~/.ssh/tarn_work_github", "hostname": "github.com"}),
        ]
        for name, config, others, warnings, resolved in cases:
            for command in (("git", "profile", "set", "work"), ("git", "sync", "pull", "work")):
                with self.subTest(name, command=command[1]):
                    shutil.rmtree(conf_d, ignore_errors=True)
                    for path, text in others.items():
                        self.sb.write(path, text)
                    self.sb.write(".ssh/config", config, mode=0o600)
                    r = self.sb.run(*command)
                    self.assertEqual((r.code, r.err), (0, warnings), r)
                    got = ssh_g(self.sb, "gh-work")
                    self.assertEqual({k: got.get(k, [""])[0] for k in resolved},
                                     {k: v.replace("%d", self.sb.home) if k == "identityfile" else v
                                      for k, v in resolved.items()}, got)


class ParallelApplies(harness.TarnTestCase):
    def test_eight_profiles_at_once(self):
        self.sb.vault_login()
        self.sb.write(".ssh/config", USER_CONFIG, mode=0o600)
        profiles = [f"p{i}" for i in range(8)]
        for p in profiles:
            self.sb.vault_seed(f"{FOLDER}/{p}/github", dict(GITHUB, ssh_host=f"gh-{p}", ssh_hostname=f"{p}.example",
                                                            user_name=f"Name {p}", user_email=f"{p}@example.com"))
        env = self.sb.env()
        for round_ in range(3):
            procs = [subprocess.Popen([harness.TARN, "git", "profile", "set", p], env=env, cwd=self.sb.home,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                     for p in profiles]
            for p, proc in zip(profiles, procs):
                out, err = proc.communicate(timeout=120)
                with self.subTest(round=round_, profile=p):
                    self.assertEqual((proc.returncode, err.decode()), (0, ""))
            config = self.sb.read(".ssh/config")
            for p in profiles:
                self.assertEqual(config.count(f"\nHost gh-{p}\n  HostName {p}.example\n"), 1, (round_, p))
            self.assertTrue(config.startswith(USER_CONFIG.split("host gh-work")[0]), config)
            self.assertIn("Match host=matched.example\n", config)
            name = self.sb.git("config", "--global", "--get", "user.name").strip()
            email = self.sb.git("config", "--global", "--get", "user.email").strip()
            self.assertIn(name, [f"Name {p}" for p in profiles])
            self.assertEqual(email, name.split()[1] + "@example.com")  # name and e-mail of one profile


if __name__ == "__main__":
    harness.main()
