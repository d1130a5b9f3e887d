"""Every Vault-using command against a real server (an OpenBao dev server, one
for this file) through the real client: tarn runs `vault`, a link to `bao`.
Tests share the server and run one after another; each starts from an empty
secret/tarn-cli. gh stays the stand-in."""
import json
import os
import re
import shutil
import subprocess
import time

import yaml

import harness
import real_sshd
import real_vault

FOLDER = "secret/tarn-cli/git"
BACKUPS = FOLDER + "/profiles"
LOGIN_REQUIRED = "Vault authentication required. Starting OIDC login...\n"

GITHUB = {
    "user_name": "Ann Lee", "user_email": "ann@work.example", "ssh_host": "gh-work",
    "ssh_hostname": "github.com", "ssh_key_type": "ed25519",
    "ssh_private_key": "-----BEGIN OPENSSH PRIVATE KEY-----\nGITHUB\n-----END OPENSSH PRIVATE KEY-----\n",
    "ssh_public_key": "ssh-ed25519 AAAAgithub\n", "pat": "tok", "gh_username": "ann-gh",
}
GITLAB = {
    "user_name": "Ann L.", "user_email": "ann@gitlab.example", "ssh_host": "gl-work",
    "ssh_private_key": "GITLAB-PRIVATE", "ssh_public_key": "ssh-ed25519 AAAAgitlab",
}


class RealVaultCase(harness.TarnTestCase):
    TRANSPORT = "auto"  # the default; each class also runs with "client" (see the end of this file)

    def setUp(self):
        super().setUp()
        self.vault = real_vault.shared()
        if self.vault is None:
            self.skipTest("bao is not installed (scripts/install-deps.sh)")
        self.vault.wipe("secret/tarn-cli")
        self.addr_env = self.vault.use_in(self.sb)
        self.on_client = self.TRANSPORT == "client"
        if self.on_client:
            self.addr_env["TARN_VAULT_TRANSPORT"] = "client"

    def assertRefused(self, err, client_tail, http_call):
        """A call the server's policy refused: the client's report (its words
        and how its run ended), or the HTTP transport's (the call, the
        status and Vault's words)."""
        if self.on_client:
            self.assertIn("* permission denied", err)
            self.assertTrue(err.endswith(client_tail), err)
        else:
            self.assertIn(f"{http_call}: HTTP 403: permission denied", err)
            self.assertNotIn("Code: 403", err)

    def tarn(self, *args, sb=None, token=None, env=None, **kw):
        sb = sb or self.sb
        if token:
            sb.write(".vault-token", self.vault.tokens.get(token, token), mode=0o600)
        return sb.run(*args, env={**self.addr_env, **(env or {})}, **kw)

    def other_machine(self, token="full"):
        """A second HOME against the same server."""
        other = harness.Sandbox()
        self.addCleanup(other.close)
        self.vault.use_in(other, token)
        return other

    def wait_until(self, condition, what, seconds=60):
        deadline = time.monotonic() + seconds
        while not condition():
            self.assertLess(time.monotonic(), deadline, what)
            time.sleep(0.1)


class LoginGate(RealVaultCase):
    """The gate asks the real client whether its token is usable."""

    def test_valid_revoked_and_expired_tokens(self):
        self.vault.put(f"{FOLDER}/work/github", {"gh_username": "ann-gh"})
        listed = "Profile -> gh username:\n  work                 -> ann-gh\n"
        self.assertRun(self.tarn("gh", "list"), out=listed, err="")

        revoked = self.vault.token_create("full")
        self.vault.bao("token", "revoke", revoked)
        expired = self.vault.token_create("full", ttl="1s")
        self.wait_until(lambda: self.vault.bao("token", "lookup", expired, check=False).returncode != 0,
                        "the short token never expired")
        for name, token in (("revoked", revoked), ("expired", expired), ("none", None)):
            with self.subTest(name):
                if token is None:
                    os.remove(self.sb.path(".vault-token"))
                else:
                    self.sb.write(".vault-token", token, mode=0o600)
                r = self.tarn("gh", "list")
                # The server has no OIDC method: the login the gate starts fails, and says why.
                self.assertEqual((r.code, r.out), (1, LOGIN_REQUIRED), r)
                self.assertTrue(r.err.endswith("Vault login failed: exit status 2\n"), r.err)
                self.assertIn("Error", r.err)


class ClientChoice(RealVaultCase):
    """bao where no vault is on PATH; TARN_VAULT_CLIENT; a stray BAO_ADDR does not win."""

    def test_bao_found_named_and_sent_to_the_chosen_address(self):
        self.vault.put(f"{FOLDER}/work/github", {"gh_username": "ann-gh"})
        listed = "Profile -> gh username:\n  work                 -> ann-gh\n"
        self.sb.hide("vault")
        self.sb.link("bao", self.vault.bao_bin)
        stray = {"BAO_ADDR": "http://127.0.0.1:9"}  # the client reads it ahead of VAULT_ADDR
        self.assertRun(self.tarn("gh", "list", env=stray), out=listed, err="")
        r = self.tarn("gh", "set", "work", "nobody", env=stray, token="readonly")
        self.assertEqual(r.code, 1, r)
        self.assertRefused(r.err, "bao kv put failed: exit status 2\n", "POST secret/data/tarn-cli/git/work/github")
        self.sb.write(".tarn/config.yaml", f"vault_addr: {self.vault.addr}\nservers: {{}}\n")
        r = self.tarn("vault", "status", env=stray)
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.assertTrue(r.out.startswith(f"Vault client: {self.sb.bin}/bao\n"
                                         f"Vault address: {self.vault.addr} (from ~/.tarn/config.yaml)\nKey "), r.out)
        self.assertRegex(r.out, r"(?m)^Sealed +false$")
        # Another program, by its absolute path, with neither name on PATH.
        self.sb.hide("bao")
        chosen = {"TARN_VAULT_CLIENT": self.vault.bao_bin}
        self.assertRun(self.tarn("gh", "list", env=chosen), out=listed, err="")


class Init(RealVaultCase):
    def test_fetches_the_server_list(self):
        self.vault.put("secret/tarn-cli/config", {"web": "10.0.0.1"})
        r = self.tarn("init")
        config = self.sb.path(".tarn", "config.yaml")
        self.assertRun(r, out="Checking Vault authentication...\nFetching server configuration from Vault...\n"
                              f"Config saved to {config}\n\nAvailable servers:\n  web: 10.0.0.1\n", err="")
        with open(config) as f:
            self.assertEqual(yaml.safe_load(f), {"vault_addr": self.vault.addr, "servers": {"web": "10.0.0.1"}})

    def test_absent_server_list_fails(self):
        r = self.tarn("init")
        self.assertEqual((r.code, r.out.splitlines()[:2]),
                         (1, ["Checking Vault authentication...", "Fetching server configuration from Vault..."]), r)
        self.assertFalse(os.path.exists(self.sb.path(".tarn", "config.yaml")))


REMOTE_SCRIPT = 'echo "user=$USER"; cat "$SSH_USER_AUTH"\n'


class Ssh(RealVaultCase):
    """Certificates signed by the server's SSH engine open a real sshd that trusts its CA."""

    def setUp(self):
        super().setUp()
        self.assertIsNone(real_sshd.available(), "scripts/install-deps.sh installs what the real sshd needs")
        ca = os.path.join(self.sb.root, "engine-ca.pub")
        with open(ca, "w") as f:
            f.write(self.vault.ca_public_key())
        self.sshd = real_sshd.RealSshd(self.sb.root, ca)
        self.addCleanup(self.sshd.stop)
        os.makedirs(self.sb.path(".ssh"), mode=0o700)
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "me", "-f", self.sb.path(".ssh/vault-ssh")],
                       check=True, stdin=subprocess.DEVNULL)
        self.sb.write(".tarn/config.yaml", f"vault_addr: {self.vault.addr}\nservers:\n  web: {real_sshd.ALIAS}\n")
        self.addCleanup(self.vault.set_role)

    def ssh(self, *args):
        return self.tarn("ssh", *args, "web", stdin=REMOTE_SCRIPT, env=self.sshd.env())

    def cert(self):
        return self.sb.read(".ssh/vault-ssh-cert.pub")

    def valid_before(self):
        info = subprocess.run(["ssh-keygen", "-L", "-f", self.sb.path(".ssh/vault-ssh-cert.pub")],
                              capture_output=True, text=True, check=True, env={**os.environ, "TZ": "UTC"}).stdout
        line = next(x for x in info.splitlines() if x.strip().startswith("Valid:"))
        return time.mktime(time.strptime(line.split()[-1], "%Y-%m-%dT%H:%M:%S")) - time.timezone

    def remote(self, cert):
        return f"user=ec2-user\npublickey {cert.split()[0]} {cert.split()[1]}\n"

    def test_signs_connects_and_reuses_within_the_ttl(self):
        r = self.ssh()
        cert = self.cert()
        self.assertRun(r, out=f"Signing SSH certificate...\nConnecting to {real_sshd.ALIAS}...\n" + self.remote(cert),
                       err="")
        self.assertTrue(cert.startswith("ssh-ed25519-cert-v01@openssh.com "), cert)
        self.assertEqual(len(self.sshd.accepted()), 1)
        r = self.ssh("--reuse")
        self.assertEqual(r.code, 0, r)
        self.assertTrue(r.out.startswith("Using the current SSH certificate, valid until "), r.out)
        self.assertTrue(r.out.endswith(f"Connecting to {real_sshd.ALIAS}...\n" + self.remote(cert)), r.out)
        self.assertEqual(self.cert(), cert)
        self.assertEqual(len(self.sshd.accepted()), 2)

    def test_reuse_past_the_ttl_signs_again(self):
        self.vault.set_role(ttl="3s", max_ttl="3s")
        self.assertEqual(self.ssh().code, 0)
        first = self.cert()
        end = self.valid_before()
        self.wait_until(lambda: time.time() > end + 1, "the certificate never expired", seconds=30)
        self.vault.set_role()
        r = self.ssh("--reuse")
        self.assertRun(r, out=f"Signing SSH certificate...\nConnecting to {real_sshd.ALIAS}...\n"
                              + self.remote(self.cert()), err="")
        self.assertNotEqual(self.cert(), first)
        self.assertEqual(len(self.sshd.accepted()), 2)

    def test_signing_refused_by_policy_fails(self):
        r = self.tarn("ssh", "web", token="readonly", stdin=REMOTE_SCRIPT, env=self.sshd.env())
        self.assertEqual(r.code, 1, r)
        self.assertFalse(os.path.exists(self.sb.path(".ssh/vault-ssh-cert.pub")))
        self.assertEqual(self.sshd.accepted(), [])


class Profiles(RealVaultCase):
    def store_profiles(self):
        self.vault.put(f"{FOLDER}/work/github", GITHUB)
        self.vault.put(f"{FOLDER}/work/gitlab", GITLAB)
        self.vault.put(f"{FOLDER}/solo", {"pat": "x"})

    def test_list_set_and_delete(self):
        self.store_profiles()
        self.assertRun(self.tarn("git", "profile", "list"), out="Available profiles:\n- solo\n- work/\n", err="")
        r = self.tarn("git", "profile", "set", "work")
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.assertEqual(self.sb.read(".ssh/tarn_work_github"), GITHUB["ssh_private_key"])
        self.assertEqual(self.sb.mode(".ssh/tarn_work_github"), 0o600)
        self.assertIn("Host gh-work\n  HostName github.com\n", self.sb.read(".ssh/config"))
        self.assertEqual(self.sb.git("config", "--global", "user.name"), "Ann Lee\n")

        prompt = "Are you sure you want to delete profile 'work'? (yes/no): "
        r = self.tarn("git", "profile", "delete", "work", stdin="yes\n")
        # The client's reports of its deletes stay off stdout.
        self.assertRun(r, out=prompt + "Deleted profile 'work' from Vault\n", err="")
        # Every version and the names are gone.
        self.assertEqual(self.vault.list(FOLDER), ["solo"])
        self.assertIsNone(self.vault.metadata(f"{FOLDER}/work/github"))
        self.assertRun(self.tarn("git", "profile", "list"), out="Available profiles:\n- solo\n", err="")

    def test_delete_without_leave_to_destroy_soft_deletes_and_warns_once(self):
        self.store_profiles()
        r = self.tarn("git", "profile", "delete", "work", stdin="yes\n", token="nodestroy")
        self.assertEqual(r.code, 0, r)
        self.assertEqual(r.err.count("Warning: Vault did not allow destroying the versions of profile 'work'"), 1, r)
        self.assertNotIn("permission denied", r.err)  # the warning says it; the client's text is not repeated
        self.assertTrue(r.out.endswith("Deleted profile 'work' from Vault\n"), r.out)
        # Soft deleted: the names stay, the latest versions read as deleted, the earlier data is kept.
        self.assertEqual(self.vault.list(f"{FOLDER}/work"), ["github", "gitlab"])
        self.assertIsNone(self.vault.get(f"{FOLDER}/work/github"))
        self.assertEqual(self.vault.metadata(f"{FOLDER}/work/github")["current_version"], 1)
        r = self.tarn("git", "profile", "set", "work")
        self.assertEqual(r.code, 1, r)

    def test_secret_whose_latest_version_is_deleted_still_has_versions(self):
        # Soft deleted by hand: nothing to read, but its versions are there,
        # and a write goes on from the latest one.
        self.store_profiles()
        for path in (f"{FOLDER}/solo", f"{FOLDER}/work/github"):
            self.vault.bao("kv", "delete", path)
        r = self.tarn("git", "profile", "show", "work")
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.assertIn("Provider gitlab:", r.out)
        self.assertNotIn("Provider github:", r.out)
        self.assertRun(self.tarn("gh", "set", "work", "gh-new"), out="Set gh_username for profile 'work' -> gh-new\n",
                       err="")
        self.assertEqual(self.vault.get(f"{FOLDER}/work/github"), {"gh_username": "gh-new"})
        self.assertEqual(self.vault.metadata(f"{FOLDER}/work/github")["current_version"], 2)
        # The single secret's versions are destroyed, not left behind as "not found".
        self.assertRun(self.tarn("git", "profile", "delete", "solo", "--yes"),
                       out="Deleted profile 'solo' from Vault\n", err="")
        self.assertIsNone(self.vault.metadata(f"{FOLDER}/solo"))

    def test_delete_of_what_does_not_exist_is_not_found(self):
        self.store_profiles()
        self.sb.git("config", "--global", "user.name", "Ada Lovelace")
        os.makedirs(self.sb.path(".ssh"), mode=0o700)
        self.sb.write(".ssh/config", "Host a\n")
        self.assertEqual(self.tarn("git", "backup").code, 0)
        backups = self.vault.list(f"{FOLDER}/profiles")
        for name in ["doesnotexist", "profiles"]:
            with self.subTest(name=name):
                r = self.tarn("git", "profile", "delete", name, stdin="yes\n")
                self.assertEqual((r.code, r.err), (1, f"profile '{name}' not found\n"), r)
                self.assertNotIn("Deleted", r.out)
        self.assertEqual(self.vault.list(FOLDER), ["profiles/", "solo", "work/"])
        self.assertEqual(self.vault.list(f"{FOLDER}/profiles"), backups)

    def test_single_secret_profile(self):
        # Its path lists as absent (an empty object, exit 2, nothing on stderr): it is read as one secret.
        self.vault.put(f"{FOLDER}/solo", dict(GITHUB, ssh_host="gh-solo"))
        r = self.tarn("git", "profile", "set", "solo")
        self.assertSavedUndo(r, out="Applied profile 'solo' from secret/tarn-cli/git/solo\n")
        self.assertIn("Host gh-solo\n  HostName github.com\n", self.sb.read(".ssh/config"))
        self.assertRun(self.tarn("gh", "list"), out="Profile -> gh username:\n  solo                 -> ann-gh\n",
                       err="")

    def test_empty_store(self):
        # Nothing stored yet: the client calls the folder absent, which is an empty list.
        self.assertRun(self.tarn("git", "profile", "list"), out="Available profiles:\n", err="")
        r = self.tarn("git", "profile", "list", "--json")
        self.assertEqual((r.code, r.err, json.loads(r.out)), (0, "", {"profiles": []}), r)

    def test_read_refused_by_policy_writes_nothing(self):
        self.store_profiles()
        self.vault.bao("policy", "write", "nowork", "-",
                       input=real_vault.POLICIES["full"] + 'path "secret/data/tarn-cli/git/work/gitlab" '
                                                           '{ capabilities = ["deny"] }\n')
        token = self.vault.token_create("nowork")
        r = self.tarn("git", "profile", "set", "work", token=token)
        self.assertEqual((r.code, r.out), (1, ""), r)
        if self.on_client:
            self.assertTrue(r.err.startswith("Error reading secret/data/tarn-cli/git/work/gitlab: Error making API "
                                             "request.\n"), r.err)
            self.assertIn("Code: 403. Errors:\n", r.err)
        self.assertRefused(r.err, "vault kv get failed: exit status 2\n", "GET secret/data/tarn-cli/git/work/gitlab")
        self.assertEqual(sorted(os.listdir(self.sb.home)), [".vault-token"])


class Sync(RealVaultCase):
    PRIV = "-----BEGIN OPENSSH PRIVATE KEY-----\nssh-ed25519 body\n-----END OPENSSH PRIVATE KEY-----\n"
    PUB = "ssh-ed25519 AAAAlocal\n"

    def test_push_status_and_pull(self):
        self.sb.git("config", "--global", "user.name", "Ann Lee")
        self.sb.git("config", "--global", "user.email", "ann@example.com")
        self.sb.write(".ssh/tarn_work_github", self.PRIV, mode=0o600)
        self.sb.write(".ssh/tarn_work_github.pub", self.PUB)
        self.vault.put(f"{FOLDER}/work/github", {"gh_username": "ann-gh"})
        r = self.tarn("git", "sync", "push", "work", "-p", "github")
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.assertTrue(r.out.endswith("Pushed profile 'work' for providers: github\n"), r.out)
        self.assertNotIn("Secret Path", r.out)
        self.assertEqual(self.vault.get(f"{FOLDER}/work/github"), {
            "gh_username": "ann-gh", "user_name": "Ann Lee", "user_email": "ann@example.com",
            "ssh_host": "github.com", "ssh_hostname": "github.com", "ssh_key_type": "ed25519",
            "ssh_private_key": self.PRIV, "ssh_public_key": self.PUB})
        self.assertRun(self.tarn("git", "sync", "status", "work"), out="Local and Vault profiles match.\n", err="")

        other = self.other_machine()
        r = self.tarn("git", "sync", "pull", "work", sb=other)
        self.assertSavedUndo(r, out="Pulled and applied profile 'work'.\n")
        self.assertEqual(other.read(".ssh/tarn_work_github"), self.PRIV)
        self.assertEqual(other.git("config", "--global", "--get", "user.name"), "Ann Lee\n")

        r = self.tarn("git", "sync", "status", "nope")
        self.assertEqual(r.code, 1)
        if self.on_client:
            self.assertTrue(r.err.endswith("Failed to compare profile: failed to load profile nope: "
                                           "vault kv list failed: exit status 2\n")
                            or r.err.endswith("vault kv get failed: exit status 2\n"), r.err)
        else:
            self.assertEqual(r.err, "No value found at secret/data/tarn-cli/git/nope\n"
                                    "Failed to compare profile: failed to load profile nope: "
                                    "GET secret/data/tarn-cli/git/nope: HTTP 404\n")


class Writers(RealVaultCase):
    """Two commands changing one secret at once: check-and-set keeps both."""
    STORED = {"user_name": "Ann Lee", "user_email": "ann@work.example", "ssh_host": "gh-work", "pat": "tok"}

    def held_client(self):
        """A client that holds its first `kv put` until told to go: the real
        bao, run through TARN_VAULT_CLIENT by a small wrapper."""
        gate = os.path.join(self.sb.root, "gate")
        os.makedirs(gate)
        wrapper = os.path.join(self.sb.root, "held-bao")
        with open(wrapper, "w") as f:
            f.write(f"""#!/bin/sh
if [ "$1 $2" = "kv put" ] && mkdir {gate}/held 2>/dev/null; then
  : > {gate}/waiting
  while [ ! -e {gate}/go ]; do sleep 0.05; done
fi
exec {self.vault.bao_bin} "$@"
""")
        os.chmod(wrapper, 0o755)
        return wrapper, gate

    def test_two_writers_at_once_keep_both_changes(self):
        path = f"{FOLDER}/work/github"
        self.vault.put(path, self.STORED)
        wrapper, gate = self.held_client()
        slow = subprocess.Popen([harness.TARN, "gh", "set", "work", "jane"],
                                env=self.sb.env(extra={**self.addr_env, "TARN_VAULT_CLIENT": wrapper}),
                                cwd=self.sb.home, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.wait_until(lambda: os.path.exists(os.path.join(gate, "waiting")) or slow.poll() is not None,
                        "the held write never started")
        fast = self.tarn("git", "ssh", "generate", "work", "github")
        self.assertEqual((fast.code, fast.err), (0, ""), fast)
        open(os.path.join(gate, "go"), "w").close()
        out, err = slow.communicate(timeout=120)
        self.assertEqual((slow.returncode, err.decode()), (0, ""), out)
        fields = self.vault.get(path)
        self.assertEqual(fields["gh_username"], "jane")
        self.assertTrue(fields["ssh_private_key"].startswith("-----BEGIN OPENSSH PRIVATE KEY-----"), fields)
        self.assertEqual({k: fields[k] for k in self.STORED}, self.STORED)
        self.assertEqual(self.vault.metadata(path)["current_version"], 3)

    def test_a_secret_of_two_hundred_fields(self):
        path = f"{FOLDER}/work/github"
        stored = dict(self.STORED, ssh_hostname="github.com",
                      **{f"note_{i:03d}": f"value {i}\n" + "x" * i for i in range(200)})
        self.vault.put(path, stored)
        r = self.tarn("gh", "set", "work", "jane")
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.assertEqual(self.vault.get(path), dict(stored, gh_username="jane"))
        r = self.tarn("git", "profile", "set", "work")
        # It holds no key: the key files are left alone, and the user is told.
        self.assertEqual((r.code, r.err), (0, f"Warning: {path} has no ssh_private_key; ~/.ssh/tarn_work_github and "
                                              "~/.ssh/tarn_work_github.pub left as they are\n"), r)
        self.assertFalse(os.path.exists(self.sb.path(".ssh/tarn_work_github")))
        self.assertIn("Host gh-work\n  HostName github.com\n", self.sb.read(".ssh/config"))


class Gh(RealVaultCase):
    def test_list_set_remove(self):
        self.vault.put(f"{FOLDER}/work/github", {"user_name": "Ann", "gh_username": "ann-gh"})
        self.vault.put(f"{FOLDER}/home/github", {"user_name": "Ann"})
        self.assertRun(self.tarn("gh", "list"), out="Profile -> gh username:\n  home                 -> (not set)\n"
                                                     "  work                 -> ann-gh\n", err="")
        r = self.tarn("gh", "set", "home", "ann-home")
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.assertEqual(self.vault.get(f"{FOLDER}/home/github"), {"user_name": "Ann", "gh_username": "ann-home"})
        r = self.tarn("gh", "remove", "work")
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.assertEqual(self.vault.get(f"{FOLDER}/work/github"), {"user_name": "Ann"})
        self.assertRun(self.tarn("gh", "list"), out="Profile -> gh username:\n  home                 -> ann-home\n"
                                                     "  work                 -> (not set)\n", err="")

    def test_write_refused_by_policy(self):
        self.vault.put(f"{FOLDER}/work/github", {"user_name": "Ann"})
        r = self.tarn("gh", "set", "work", "jane", token="readonly")
        self.assertEqual(r.code, 1, r)
        self.assertRefused(r.err, "vault kv put failed: exit status 2\n", "POST secret/data/tarn-cli/git/work/github")
        self.assertEqual(self.vault.get(f"{FOLDER}/work/github"), {"user_name": "Ann"})


class Pat(RealVaultCase):
    PROMPT = "Enter PAT (input hidden): "

    def test_hidden_input_is_stored_beside_the_other_fields(self):
        path = f"{FOLDER}/work/github"
        self.vault.put(path, {"user_name": "Ann"})
        code, err, seen = harness.type_at_hidden_prompt(["git", "pat", "set", "work", "github"],
                                                        self.sb.env(extra=self.addr_env), self.sb.home, self.PROMPT,
                                                        "ghp_real123")
        self.assertEqual((code, err), (0, ""))
        self.assertNotIn(b"ghp_real123", seen)
        self.assertEqual(self.vault.get(path), {"user_name": "Ann", "pat": "ghp_real123"})


class BackupRestore(RealVaultCase):
    WARNING = "\u26a0\ufe0f  WARNING: This will OVERWRITE your current SSH config and keys!\n"
    CONFIRM = "Are you sure you want to continue? (yes/no): "

    def summary(self, verb, hosts, keys):
        return (f"Successfully {verb} profile 'default'\n  SSH Hosts: {hosts}\n  SSH Keys: {keys}\n"
                "  Git user.name: Ada Lovelace\n  Git user.email: ada@example.com\n")

    def setUp(self):
        super().setUp()
        self.sb.git("config", "--global", "user.name", "Ada Lovelace")
        self.sb.git("config", "--global", "user.email", "ada@example.com")

    def keygen(self, rel):
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", rel, "-f", self.sb.path(rel)],
                       check=True, stdin=subprocess.DEVNULL)

    def test_backup_then_restore_on_a_fresh_home(self):
        os.makedirs(self.sb.path(".ssh"), mode=0o700)
        self.keygen(".ssh/id_gh")
        config = ("Host gh\n  HostName github.com\n  User git\n  IdentityFile ~/.ssh/id_gh\n"
                  "Host build\n  HostName 10.0.0.7\n  Port 2222\n")
        self.sb.write(".ssh/config", config)
        for round_ in (1, 2):
            r = self.tarn("git", "backup")
            self.assertEqual((r.code, r.err), (0, ""), r)
            self.assertTrue(r.out.endswith(self.summary("backed up", 2, 1)), r.out)
            pointer = self.vault.get(f"{BACKUPS}/default/current")
            # The pointer is written last and names a generation whose every entry is there.
            generation = f"{BACKUPS}/default/generations/{pointer['generation']}"
            self.assertTrue(self.vault.list(generation), generation)
            self.assertGreaterEqual(self.pointer_time(), self.latest_write(generation))
        generations = self.vault.list(f"{BACKUPS}/default/generations")
        self.assertGreaterEqual(len(generations), 1)

        other = self.other_machine()
        r = self.tarn("git", "restore", sb=other, stdin="yes\n")
        self.assertSavedUndo(r, out="Downloading from Vault...\n" + self.WARNING + self.CONFIRM
                             + "Applying settings...\n" + self.summary("restored", 2, 1), err="")
        self.assertEqual(other.read(".ssh/config"), config)
        self.assertEqual(other.read(".ssh/id_gh"), self.sb.read(".ssh/id_gh"))
        self.assertEqual(other.mode(".ssh/id_gh"), 0o600)
        self.assertEqual(other.git("config", "--global", "user.email"), "ada@example.com\n")

    @staticmethod
    def seconds(stamp):
        """An RFC 3339 time of the server (nanoseconds, UTC) as seconds since the epoch."""
        whole, _, fraction = stamp.rstrip("Z").partition(".")
        return time.mktime(time.strptime(whole, "%Y-%m-%dT%H:%M:%S")) - time.timezone + float("0." + (fraction or "0"))

    def pointer_time(self):
        return self.seconds(self.vault.metadata(f"{BACKUPS}/default/current")["updated_time"])

    def latest_write(self, generation):
        """The latest write time among the generation's secrets (the pointer must not come before it)."""
        times = []

        def walk(path):
            for name in self.vault.list(path):
                if name.endswith("/"):
                    walk(path + "/" + name.rstrip("/"))
                else:
                    times.append(self.seconds(self.vault.metadata(path + "/" + name)["updated_time"]))
        walk(generation)
        return max(times)

    def test_a_policy_that_deletes_but_never_destroys(self):
        # Each replaced generation is asked to be destroyed once; refused, it
        # is deleted, and one warning says what stays on the server. The
        # stderr of every later backup is the same, never longer.
        os.makedirs(self.sb.path(".ssh"), mode=0o700)
        self.keygen(".ssh/id_gh")
        self.sb.write(".ssh/config", "Host gh\n  IdentityFile ~/.ssh/id_gh\n")
        warning = ("Warning: Vault did not allow destroying the replaced generations of backup 'default'; they are "
                   "deleted, but their earlier versions (keys included) stay recoverable by the server's "
                   "administrators\n")
        errs, generations = [], []
        for round_ in range(5):
            r = self.tarn("git", "backup", token="nodestroy")
            self.assertEqual(r.code, 0, r)
            self.assertTrue(r.out.endswith(self.summary("backed up", 1, 1)), r.out)
            errs.append(r.err)
            generations.append(self.vault.get(f"{BACKUPS}/default/current")["generation"])
        self.assertEqual(errs[0], "")
        for err in errs[1:]:
            self.assertEqual(err.count(warning), 1, err)
            # tarn's warning alone: never the client's refusal of the destroy.
            self.assertEqual(err.count("Error"), 0, err)
            self.assertNotIn("permission denied", err)
            self.assertEqual(re.sub(r"\d{8}T\d{6}Z-[0-9a-f]{8}", "G", err),
                             re.sub(r"\d{8}T\d{6}Z-[0-9a-f]{8}", "G", errs[1]))
        for old in generations[:-1]:
            key = f"{BACKUPS}/default/generations/{old}/keys/0"
            self.assertIsNone(self.vault.get(key))  # deleted ...
            self.assertEqual(self.vault.metadata(key)["current_version"], 1)  # ... but its version stays
        other = self.other_machine()
        r = self.tarn("git", "restore", sb=other, stdin="yes\n")
        self.assertEqual(r.code, 0, r)
        self.assertEqual(other.read(".ssh/id_gh"), self.sb.read(".ssh/id_gh"))

    def test_restore_of_a_backup_in_the_earlier_layout(self):
        os.makedirs(self.sb.path(".ssh"), mode=0o700)
        self.keygen(".ssh/id_gh")
        base = f"{BACKUPS}/default"
        self.vault.put(base + "/git", {"user.name": "Ada Lovelace", "user.email": "ada@example.com"})
        self.vault.put(base + "/ssh/host-0", {"host": "gh", "hostname": "github.com", "user": "git", "port": "",
                                              "identityfile": "~/.ssh/id_gh"})
        self.vault.put(base + "/ssh/host-1", {"host": "build", "hostname": "10.0.0.7", "user": "", "port": "2222",
                                              "identityfile": ""})
        self.vault.put(base + "/ssh/keys/0", {"private": self.sb.read(".ssh/id_gh"),
                                              "public": self.sb.read(".ssh/id_gh.pub"), "path": "~/.ssh/id_gh"})
        # The list ends at a deleted entry.
        self.vault.put(base + "/ssh/host-2", {"host": "stale"})
        self.vault.bao("kv", "delete", base + "/ssh/host-2")
        other = self.other_machine()
        r = self.tarn("git", "restore", sb=other, stdin="yes\n")
        self.assertSavedUndo(r, out="Downloading from Vault...\n" + self.WARNING + self.CONFIRM
                             + "Applying settings...\n" + self.summary("restored", 2, 1), err="")
        self.assertEqual(other.read(".ssh/config"),
                         "Host gh\n  HostName github.com\n  User git\n  IdentityFile ~/.ssh/id_gh\n\n"
                         "Host build\n  HostName 10.0.0.7\n  Port 2222\n\n")
        self.assertEqual(other.read(".ssh/id_gh"), self.sb.read(".ssh/id_gh"))

    def test_restore_of_a_name_never_backed_up(self):
        other = self.other_machine()
        r = self.tarn("git", "restore", "nothing", sb=other, stdin="yes\n")
        self.assertEqual(r.code, 1, r)
        self.assertFalse(os.path.exists(other.path(".ssh", "config")))


real_vault.on_both_transports(globals())

if __name__ == "__main__":
    harness.main()
