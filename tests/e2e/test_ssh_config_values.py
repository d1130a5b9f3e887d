"""Stored values that ~/.ssh/config cannot carry, through every command that
applies a profile: refused before anything is written, or resolved by the
real ssh -G exactly as meant, the user's other blocks unchanged.
"""
import json
import os
import shutil
import unittest

import harness
from test_ssh_config_apply import FOLDER, GITHUB, GITLAB, OTHER_HOSTS, USER_CONFIG, snapshot, ssh_g

# The login of the gitlab block comes from its ssh_user.
GITLAB = dict(GITLAB, ssh_user="Lab User")
LONG = "a" * 10000
ONLY = "may contain only letters, digits, '.', '-' and '_'"
ONLY_HOST = "may contain only letters, digits, '.', '-', '_', ':' and '%'"
LINE_BREAK = "must not contain a line break"
CR = "must not contain a carriage return"
NUL = "must not contain a NUL byte"
TAB = "must not contain a tab"

# (field of the gitlab secret, stored value, expected): a refusal reason, or
# the (alias, HostName, User) that ssh -G must resolve the alias to.
HOSTILE = [
    ("ssh_host", "gl\nProxyCommand touch pwned", LINE_BREAK),
    ("ssh_host", "gl-work\n", LINE_BREAK),
    ("ssh_host", "gl\rwork", CR),
    ("ssh_host", "gl\0work", NUL),
    ("ssh_host", "gl\twork", TAB),
    ("ssh_host", "   ", "must not be empty"),
    ("ssh_host", "gl work", ONLY),
    ("ssh_host", 'gl"work', ONLY),
    ("ssh_host", "gl#work", ONLY),
    ("ssh_host", "*", ONLY),
    ("ssh_host", " gl-work\t", ("gl-work", "gitlab.example.com", "Lab User")),
    ("ssh_host", LONG, (LONG, "gitlab.example.com", "Lab User")),
    ("ssh_hostname", "gitlab.example.com\n  ProxyCommand touch pwned", LINE_BREAK),
    ("ssh_hostname", "gitlab.example.com\r", CR),
    ("ssh_hostname", "gitlab\0.example.com", NUL),
    ("ssh_hostname", "gitlab\t.example.com", TAB),
    ("ssh_hostname", "   ", "must not be empty"),
    ("ssh_hostname", "git lab", ONLY_HOST),
    ("ssh_hostname", '"gitlab"', ONLY_HOST),
    ("ssh_hostname", "gitlab#x", ONLY_HOST),
    ("ssh_hostname", "*", ONLY_HOST),
    ("ssh_hostname", "  gitlab.example.com ", ("gl-work", "gitlab.example.com", "Lab User")),
    ("ssh_hostname", LONG, ("gl-work", LONG, "Lab User")),
    ("ssh_user", "Lab\nProxyCommand touch pwned", LINE_BREAK),
    ("ssh_user", "Lab\r", CR),
    ("ssh_user", "Lab\0x", NUL),
    ("ssh_user", "Lab\tUser", TAB),
    ("ssh_user", "100%", "must not contain '%' (read as a token)"),
    ("ssh_user", "   ", ("gl-work", "gitlab.example.com", "   ")),
    ("ssh_user", 'say "hi"', ("gl-work", "gitlab.example.com", 'say "hi"')),
    ("ssh_user", "#1 dev", ("gl-work", "gitlab.example.com", "#1 dev")),
    ("ssh_user", " Lab ", ("gl-work", "gitlab.example.com", " Lab ")),
    ("ssh_user", "*", ("gl-work", "gitlab.example.com", "*")),
    ("ssh_user", LONG, ("gl-work", "gitlab.example.com", LONG)),
]

def restore(sb, files):
    """Puts back exactly the files of a snapshot (see snapshot)."""
    for path in snapshot(sb):
        if path not in files:
            os.remove(path)
    for path, content in files.items():
        with open(path, "wb") as f:
            f.write(content)


@unittest.skipUnless(shutil.which("ssh"), "ssh not installed")
class HostileValues(harness.TarnTestCase):
    def fresh(self):
        self.sb.close()
        self.sb = harness.Sandbox()
        self.sb.vault_login()
        self.gh_accounts()
        self.sb.write(".ssh/config", USER_CONFIG, mode=0o600)
        self.sb.vault_seed(f"{FOLDER}/work/github", GITHUB)
        self.sb.vault_seed(f"{FOLDER}/work/gitlab", GITLAB)

    def gh_accounts(self):
        with open(os.path.join(self.sb.gh_state, "accounts.json"), "w") as f:
            json.dump({"accounts": ["alice", "bob"], "active": "bob"}, f)

    def run_table(self, args, success_out, refusal):
        self.fresh()
        before = {host: ssh_g(self.sb, host) for host in OTHER_HOSTS}
        # A first, good apply is the state every case starts from.
        self.assertRun(self.sb.run("git", "profile", "set", "work"), err="")
        applied = snapshot(self.sb)
        baseline = ssh_g(self.sb, "gl-work")
        self.assertEqual((baseline["hostname"], baseline["user"]), (["gitlab.example.com"], ["Lab User"]))
        for field, value, expected in HOSTILE:
            with self.subTest(field=field, value=value[:40]):
                restore(self.sb, applied)
                self.gh_accounts()
                self.sb.clear_standin_log("gh")
                # New keys and name for github, whose files would be written
                # first, and the hostile value for gitlab.
                self.sb.vault_seed(f"{FOLDER}/work/github", dict(GITHUB, ssh_private_key="NEW", user_name="New"))
                self.sb.vault_seed(f"{FOLDER}/work/gitlab", dict(GITLAB, **{field: value}))
                if len(self.sb.vault_kv()[f"{FOLDER}/work/gitlab"][field]) != len(value):
                    self.skipTest("the vault stand-in cannot store this value")
                r = self.sb.run(*args)
                if isinstance(expected, str):
                    self.assertRun(r, out="", code=1,
                                   err=f"{refusal}invalid {field} in {FOLDER}/work/gitlab: {expected}\n")
                    # Byte-identical files resolve as before for every host.
                    self.assertEqual(snapshot(self.sb), applied)
                    if args[0] == "gh":
                        self.assertEqual(self.sb.standin_log("gh"), [])
                    continue
                self.assertSavedUndo(r, out=success_out)  # gh switch saves its undo set too
                alias, host_name, user = expected
                want = dict(baseline, host=[alias], hostname=[host_name], user=[user])
                self.assertEqual(ssh_g(self.sb, alias), want)
                self.assertEqual(self.sb.read(".ssh/tarn_work_github"), "NEW")
                self.assertEqual(self.sb.git("config", "--global", "--get", "user.name"), "New\n")
                for host in OTHER_HOSTS:
                    self.assertEqual(ssh_g(self.sb, host), before[host], host)

    def test_profile_set(self):
        self.run_table(("git", "profile", "set", "work"), "Applied profile 'work' from secret/tarn-cli/git/work\n",
                       "Failed to apply profile: ")

    def test_sync_pull(self):
        self.run_table(("git", "sync", "pull", "work"), "Pulled and applied profile 'work'.\n",
                       "Failed to pull profile: ")

    def test_gh_switch(self):
        self.run_table(("gh", "switch", "work"), "Switched active account for github.com to alice\n"
                       "Switched to profile 'work' (gh account + SSH + git config applied)\n",
                       "failed to apply profile: ")

    def test_git_identity_values_are_checked_too(self):
        for field in ("user_name", "user_email"):
            with self.subTest(field=field):
                self.fresh()
                self.sb.git("config", "--global", "user.name", "Kept")
                self.sb.vault_seed(f"{FOLDER}/work/github", dict(GITHUB, **{field: "x\n[core]\n\tsshCommand = evil"}))
                files = snapshot(self.sb)
                r = self.sb.run("git", "profile", "set", "work")
                self.assertRun(r, out="", code=1, err=f"Failed to apply profile: invalid {field} in "
                                                      f"{FOLDER}/work/github: {LINE_BREAK}\n")
                self.assertEqual(snapshot(self.sb), files)

    def test_provider_names_from_vault(self):
        for name in ["bad name", "x#y", "a%b", "-x", ".hidden", 'q"uote', "st*r"]:
            with self.subTest(name=name):
                self.fresh()
                self.sb.vault_seed(f"{FOLDER}/work/{name}", {"ssh_host": "odd"})
                files = snapshot(self.sb)
                r = self.sb.run("git", "profile", "set", "work")
                self.assertRun(r, out="", code=1,
                               err=f"Failed to apply profile: invalid provider name {json.dumps(name)}\n")
                self.assertEqual(snapshot(self.sb), files)



if __name__ == "__main__":
    harness.main()
