"""Text from Vault, a backup or the user's files reaches the terminal inert:
ESC sequences and C1 controls (U+009B is CSI) shown as '?' (or, in a diff,
in caret notation around git's own colours), JSON with the exact values
escaped, and server lists holding them refused by init before anything is
written."""
import json
import os
import pty
import shutil
import subprocess

import harness

FOLDER = "secret/tarn-cli/git"
ESC = "\x1b[2K\x1b[1A"  # erase the line, go up one: hides what came before
CSI = "\u009b2K"       # the same erase through the one-character CSI
PRIV = "-----BEGIN OPENSSH PRIVATE KEY-----\nssh-ed25519 body\n-----END OPENSSH PRIVATE KEY-----\n"
PUB = "ssh-ed25519 AAAAlocal\n"
SHOWN_ESC = "?[2K?[1A"
SHOWN_CSI = "?2K"


def yaml_quoted(text):
    """A YAML double-quoted scalar for text: json's escapes are YAML's too."""
    return json.dumps(text)


class Hostile(harness.TarnTestCase):
    def setUp(self):
        super().setUp()
        self.sb.vault_login()

    def test_init_refuses_each_hostile_server_before_writing(self):
        self.sb.vault_seed("secret/tarn-cli/config",
                           {"web" + ESC: "10.0.0.1", "db": "db" + CSI, "ok": "10.0.0.3"})
        r = self.sb.run("init")
        self.assertRun(r, out="Checking Vault authentication...\nFetching server configuration from Vault...\n",
                       err='Refused the server list, nothing written: server "db": '
                           "host must not contain a control character\n"
                           'Refused the server list, nothing written: server "web\\x1b[2K\\x1b[1A": '
                           "name must not contain a control character\n", code=1)
        self.assertFalse(os.path.exists(self.sb.path(".tarn", "config.yaml")))
        # In Korean too, and a list in order is saved and shown.
        r = self.sb.run("init", lang="ko_KR.UTF-8")
        self.assertIn('서버 목록을 거부했습니다. 아무것도 쓰지 않았습니다: 서버 "db": ', r.err)
        self.assertEqual(r.code, 1)
        self.sb.vault_seed("secret/tarn-cli/config", {"ok": "10.0.0.3"})
        r = self.sb.run("init")
        self.assertEqual(r.code, 0, r)
        self.assertTrue(r.out.endswith("Available servers:\n  ok: 10.0.0.3\n"), r.out)

    def test_unknown_server_lists_names_inert(self):
        self.sb.write(".tarn/config.yaml", "vault_addr: http://cfg:8200\nservers:\n"
                                           f"  {yaml_quoted('a' + ESC)}: h1\n  {yaml_quoted('b' + CSI)}: h2\n")
        r = self.sb.run("ssh", "x" + ESC + CSI)
        self.assertRun(r, out="", err=f"Unknown server: x{SHOWN_ESC}{SHOWN_CSI}\nAvailable servers:\n"
                                      f"  a{SHOWN_ESC}\n  b{SHOWN_CSI}\n", code=1)

    def test_gh_list_shows_usernames_inert_and_json_exact(self):
        self.sb.vault_seed(f"{FOLDER}/work/github", {"gh_username": "alice" + ESC + CSI})
        r = self.sb.run("gh", "list")
        self.assertRun(r, out=f"Profile -> gh username:\n  work                 -> alice{SHOWN_ESC}{SHOWN_CSI}\n",
                       err="")
        r = self.sb.run("gh", "list", "--json")
        self.assertEqual(r.code, 0, r)
        self.assertIn('"gh_username": "alice\\u001b[2K\\u001b[1A\\u009b2K"', r.out)
        self.assertEqual(json.loads(r.out)["profiles"][0]["gh_username"], "alice" + ESC + CSI)

    def test_profile_list_shows_names_inert(self):
        self.sb.vault_seed(f"{FOLDER}/work{ESC}{CSI}/github", {"user_name": "Ann"})
        r = self.sb.run("git", "profile", "list")
        self.assertEqual(r.code, 0, r)
        self.assertIn(f"- work{SHOWN_ESC}{SHOWN_CSI}/\n", r.out)
        self.assertNotIn("\x1b", r.out)
        self.assertNotIn("\u009b", r.out)

    def test_sync_status_shows_stored_values_inert(self):
        self.sb.git("config", "--global", "user.name", "Ann Lee")
        self.sb.git("config", "--global", "user.email", "ann@example.com")
        self.sb.write(".tarn/git-identity", "work\ngithub\n", mode=0o600)
        self.sb.write(".ssh/tarn_work_github", PRIV, mode=0o600)
        self.sb.write(".ssh/tarn_work_github.pub", PUB, mode=0o644)
        self.sb.vault_seed(f"{FOLDER}/work/github", {
            "user_name": "Ann" + ESC, "user_email": "ann@example.com" + CSI, "ssh_host": "github.com",
            "ssh_hostname": "github.com", "ssh_private_key": PRIV, "ssh_public_key": PUB})
        r = self.sb.run("git", "sync", "status", "work")
        self.assertRun(r, out="Differences:\n"
                              f"- [github] user_name: local=Ann Lee remote=Ann{SHOWN_ESC}\n"
                              f"- [github] user_email: local=ann@example.com remote=ann@example.com{SHOWN_CSI}\n",
                       err="")
        r = self.sb.run("git", "sync", "status", "work", "--json")
        remote = [d["remote"] for d in json.loads(r.out)["differences"]]
        self.assertEqual(remote, ["Ann" + ESC, "ann@example.com" + CSI])
        self.assertNotIn("\x1b", r.out)
        self.assertNotIn("\u009b", r.out)

    def test_doctor_shows_the_git_identity_inert(self):
        self.sb.git("config", "--global", "user.name", "Ann" + ESC)
        self.sb.git("config", "--global", "user.email", "ann@example.com" + CSI)
        r = self.sb.run("doctor", "--offline")
        [line] = [l for l in r.out.splitlines() if " git_identity: " in l]
        self.assertEqual(line, f"[ok] git_identity: global identity Ann{SHOWN_ESC} <ann@example.com{SHOWN_CSI}>")
        r = self.sb.run("doctor", "--offline", "--json")
        [check] = [c for c in json.loads(r.out)["checks"] if c["id"] == "git_identity"]
        self.assertEqual(check["summary"], f"global identity Ann{ESC} <ann@example.com{CSI}>")
        self.assertNotIn("\x1b", r.out)
        self.assertNotIn("\u009b", r.out)


    def test_backup_summary_shows_the_identity_inert(self):
        self.sb.git("config", "--global", "user.name", "Ann" + ESC)
        self.sb.git("config", "--global", "user.email", "ann@example.com" + CSI)
        r = self.sb.run("git", "backup")
        self.assertEqual(r.code, 0, r)
        self.assertTrue(r.out.endswith(f"  Git user.name: Ann{SHOWN_ESC}\n"
                                       f"  Git user.email: ann@example.com{SHOWN_CSI}\n"), r.out)


class HostileRestore(harness.TarnTestCase):
    """A backup whose ssh config hides its ProxyCommand behind a comment that
    erases lines; restored on a second machine with a dry run."""
    CONFIG = (f"Host box\n  HostName box.example\n  # note{ESC}{ESC}\n  ProxyCommand nc %h %p\n"
              f"  # more{CSI}\n")

    def setUp(self):
        super().setUp()
        self.sb.vault_login()
        self.sb.git("config", "--global", "user.name", "Ann Lee")
        self.sb.git("config", "--global", "user.email", "ann@example.com")
        self.sb.write(".ssh/config", self.CONFIG, mode=0o600)
        r = self.sb.run("git", "backup")
        self.assertEqual(r.code, 0, r)
        self.other = harness.Sandbox()
        self.addCleanup(self.other.close)
        shutil.rmtree(self.other.vault_state)
        os.symlink(self.sb.vault_state, self.other.vault_state)

    def test_listing_and_plain_diff(self):
        r = self.other.run("git", "restore", "--dry-run")
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.assertIn("The restored configuration runs these programs:\n"
                      "  ~/.ssh/config:4: ProxyCommand nc %h %p\n", r.out)
        self.assertIn(f"+  # note^[[2K^[[1A^[[2K^[[1A\n+  ProxyCommand nc %h %p\n+  # more\\u009b2K\n", r.out)
        self.assertNotIn("\x1b", r.out)
        self.assertNotIn("\u009b", r.out)

    def test_coloured_diff_on_a_terminal_keeps_only_gits_colours(self):
        env = self.other.env()
        env["GIT_CONFIG_COUNT"] = "0"
        primary, secondary = pty.openpty()
        proc = subprocess.Popen([harness.TARN, "git", "restore", "--dry-run"], stdin=secondary, stdout=secondary,
                                stderr=secondary, env=env, cwd=self.other.home)
        os.close(secondary)
        out = b""
        while True:
            try:
                chunk = os.read(primary, 65536)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        os.close(primary)
        self.assertEqual(proc.wait(timeout=60), 0, out)
        text = out.decode()
        # git colours the added lines; the text between its codes is inert.
        added = "\x1b[32m+\x1b[m\x1b[32m{}\x1b[m\r\n"
        self.assertIn("".join(added.format(line) for line in (
            "  # note^[[2K^[[1A^[[2K^[[1A", "  ProxyCommand nc %h %p", "  # more\\u009b2K")), text)
        self.assertNotIn("\u009b", text)
        for at in range(len(text)):
            if text[at] == "\x1b":
                # Only git's SGR sequences (ESC [ digits ; m) reach the terminal.
                end = text.index("m", at)
                self.assertRegex(text[at:end + 1], r"^\x1b\[[0-9;]*m$")


class HostileClientText(harness.TarnTestCase):
    """What the Vault client or git says on a failure is the server's or a
    file's text: it reaches the terminal with its lines kept and every other
    control character in caret notation."""
    SAID = f"Error: denied{ESC}\n* by policy{CSI}\n"
    SHOWN = "Error: denied^[[2K^[[1A\n* by policy\\u009b2K\n"

    def setUp(self):
        super().setUp()
        self.sb.vault_login()
        self.sb.vault_seed(f"{FOLDER}/work/github", {"user_name": "Ann", "gh_username": "ann"})

    def assertInert(self, r):
        for stream in (r.out, r.err):
            self.assertNotIn("\x1b", stream, r)
            self.assertNotIn("\u009b", stream, r)

    def test_each_call_shows_the_clients_words_inert(self):
        cases = [
            # (what fails, the command, its standard input, its exit status)
            (["read"], ["git", "profile", "list"], None, 1),
            (["kv", "list"], ["git", "profile", "list"], None, 1),
            (["kv", "get"], ["gh", "list"], None, 0),  # the unreadable profile is left out
            (["kv", "put"], ["gh", "set", "work", "bob"], None, 1),
            (["kv", "metadata", "delete"], ["git", "profile", "delete", "work"], "y\n", 1),
            (["status"], ["vault", "status"], None, 0),  # the report is the client's
        ]
        for match, args, stdin, code in cases:
            with self.subTest(args=args, match=match):
                self.sb.vault_fail([{"match": match, "stderr": self.SAID}])
                r = self.sb.run(*args, stdin=stdin)
                self.assertEqual(r.code, code, r)
                self.assertInert(r)
                self.assertIn(self.SHOWN, r.err)

    def test_a_failed_delete_reads_as_before_but_inert(self):
        self.sb.vault_fail([{"match": ["kv", "metadata", "delete"], "stderr": self.SAID}])
        r = self.sb.run("git", "profile", "delete", "work", stdin="y\n")
        self.assertRun(r, out="Are you sure you want to delete profile 'work'? (yes/no): ", code=1,
                       err=self.SHOWN + "Failed to delete profile: failed to delete provider github: "
                                        "vault kv metadata delete failed: exit status 2\n")

    def test_gh_status_shows_the_report_inert(self):
        for exit_code, out, err in [
            (0, f"github.com\n  account alice^[[2K^[[1A\n  Token: \\u009b2K\n", ""),
            (1, "", f"exit status 1\ngithub.com\n  account alice^[[2K^[[1A\n  Token: \\u009b2K\n"),
        ]:
            with self.subTest(exit_code=exit_code):
                with open(os.path.join(self.sb.gh_state, "status.json"), "w") as f:
                    json.dump({"lines": [["out", "github.com\n"], ["err", f"  account alice{ESC}\n"],
                                         ["out", f"  Token: {CSI}\n"]], "exit": exit_code}, f)
                r = self.sb.run("gh", "status")
                self.assertRun(r, out=out, err=err, code=exit_code)
