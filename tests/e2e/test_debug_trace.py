"""TARN_DEBUG=1: one line on stderr for each outside program run and each
Vault call, with how it ended and how long it took, and never a token, key,
PAT or certificate body."""
import json
import os
import re
import subprocess
import unittest

import harness

ROOT = "secret/tarn-cli/git"
PAT = "ghp_DebugTraceStoredPat0123456789"
TYPED_PAT = "ghp_DebugTraceTypedPat9876543210"
TOKEN_ID = "hvs.DebugTraceToken0123456789abc"
LINE = re.compile(r"tarn debug: (run|vault): (.+) -> (.+) \((\d+) ms\)")


class DebugTrace(harness.TarnTestCase):
    def setUp(self):
        super().setUp()
        with open(os.path.join(self.sb.vault_state, "token"), "w") as f:
            json.dump({"id": TOKEN_ID}, f)
        self.secrets = [PAT, TYPED_PAT, TOKEN_ID, "PRIVATE KEY"]
        priv, pub = self.keypair(os.path.join(self.sb.tmp, "work-github"))
        self.sb.vault_seed(f"{ROOT}/work/github", {
            "user_name": "Ann Lee", "user_email": "ann@work.example", "ssh_host": "gh-work",
            "ssh_hostname": "github.com", "ssh_private_key": priv, "ssh_public_key": pub, "pat": PAT,
            "gh_username": "alice"})
        with open(os.path.join(self.sb.gh_state, "accounts.json"), "w") as f:
            json.dump({"accounts": ["alice", "bob"], "active": "bob"}, f)
        os.makedirs(self.sb.path(".ssh"))
        self.keypair(self.sb.path(".ssh", "vault-ssh"))

    def keypair(self, path):
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "me", "-f", path],
                       check=True, stdin=subprocess.DEVNULL)
        with open(path) as f, open(path + ".pub") as g:
            priv, pub = f.read(), g.read()
        self.add_secrets(priv, pub)
        return priv, pub

    def add_secrets(self, *texts):
        """Each line of a key, and each base64 body of a public key or certificate, becomes a secret to scan for."""
        for text in texts:
            for line in text.splitlines():
                words = line.split()
                if len(words) >= 2 and words[0].startswith(("ssh-", "ecdsa-", "sk-")):
                    self.secrets.append(words[1])
                elif len(line) > 20:
                    self.secrets.append(line)

    def traced(self, *args, stdin=None):
        self.sb.clear_standin_log("vault")
        r = self.sb.run(*args, stdin=stdin, env={"TARN_DEBUG": "1"})
        return r, [e["args"] for e in self.sb.vault_log(mounts=True)]

    def assertTrace(self, r, vault_calls, programs):
        """Every debug line well formed; one vault line per call the client logged, in order; a run line
        for each program named; no secret anywhere."""
        lines = [line for line in r.err.splitlines() if line.startswith("tarn debug: ")]
        parsed = [LINE.fullmatch(line) for line in lines]
        self.assertTrue(all(parsed), lines)
        vault = [m.group(2) for m in parsed if m.group(1) == "vault"]
        self.assertEqual(len(vault), len(vault_calls), (vault, vault_calls))
        for line, call in zip(vault, vault_calls):
            self.assertTrue(line.startswith("vault " + call[0]), (line, call))
        runs = {m.group(2).split()[0] for m in parsed if m.group(1) == "run"}
        self.assertLessEqual(set(programs), runs, lines)
        for text in (r.out, r.err):
            for secret in self.secrets:
                self.assertNotIn(secret, text)
        return parsed

    def test_commands_trace_every_call_and_no_secret(self):
        cases = [
            (("git", "profile", "set", "work"), ["git"]),
            (("git", "profile", "show", "work"), ["ssh-keygen"]),
            (("gh", "switch", "work"), ["gh", "git"]),
            (("cert", "renew"), []),
            (("git", "backup"), ["git"]),
            (("git", "restore", "--dry-run"), ["git", "ssh-keygen"]),
            (("git", "ssh", "generate", "work", "gitlab"), []),
        ]
        for args, programs in cases:
            with self.subTest(args=args):
                r, calls = self.traced(*args)
                self.assertEqual(r.code, 0, r)
                # What the command wrote is secret too: the signed certificate, the generated key.
                for path in (".ssh/vault-ssh-cert.pub", ".ssh/tarn_work_github"):
                    if os.path.exists(self.sb.path(path)):
                        self.add_secrets(self.sb.read(path))
                for fields in self.sb.vault_kv().values():
                    for name, value in (fields or {}).items():
                        if "key" in name or name in ("private", "public", "text"):
                            self.add_secrets(str(value))
                parsed = self.assertTrace(r, calls, programs)
                self.assertTrue(parsed, r.err)
        # The signing call takes the public key on its standard input, which the trace never shows.
        r, calls = self.traced("cert", "renew")
        signing = [m.group(2) for m in self.assertTrace(r, calls, []) if "sign" in m.group(2)]
        self.assertEqual(signing, ["vault write -field=signed_key ssh-client-signer/sign/ec2-user public_key=-"])

    def test_a_typed_pat_is_never_shown(self):
        self.sb.clear_standin_log("vault")
        code, err, seen = harness.type_at_hidden_prompt(["git", "pat", "set", "work", "github"],
                                                        self.sb.env(extra={"TARN_DEBUG": "1"}), self.sb.home,
                                                        "Enter PAT", TYPED_PAT, timeout=30)
        self.assertEqual(code, 0, err)
        self.assertEqual(self.sb.vault_kv()[f"{ROOT}/work/github"]["pat"], TYPED_PAT)
        r = harness.Result(subprocess.CompletedProcess([], 0, seen.decode(errors="replace"), err))
        self.assertTrace(r, [e["args"] for e in self.sb.vault_log(mounts=True)], [])
        self.assertIn(" kv put ", err)

    def test_failed_calls_say_how_they_ended(self):
        self.sb.vault_fail([{"match": ["kv", "get"], "server": "sealed"}])
        r, calls = self.traced("git", "profile", "show", "work")
        self.assertEqual(r.code, 1, r)
        answers = [m.group(3) for m in self.assertTrace(r, calls, []) if " kv get " in m.group(2)]
        self.assertEqual(len(answers), 1, answers)
        self.assertTrue(answers[0].startswith("exit status 2: Error making API request. | URL: GET "), answers)
        self.assertTrue(answers[0].endswith(" | Code: 503. Errors: | * Vault is sealed"), answers)
        # A program that cannot start is traced too.
        self.sb.hide("ssh-keygen")
        self.sb.vault_fail([])
        r, calls = self.traced("git", "profile", "show", "work")
        self.assertIn('tarn debug: run: ssh-keygen -l -E sha256 -f - -> exec: "ssh-keygen": executable file not '
                      "found in $PATH (", r.err)

    def test_off_unless_set(self):
        for value in (None, "", "0"):
            with self.subTest(value=value):
                env = {} if value is None else {"TARN_DEBUG": value}
                r = self.sb.run("git", "profile", "show", "work", env=env)
                self.assertEqual(r.code, 0, r)
                self.assertEqual(r.err, "")


if __name__ == "__main__":
    unittest.main()
