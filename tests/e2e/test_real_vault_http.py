"""What only the HTTP transport has to get right, against real servers: the
token found where the real client finds it (each source and each
precedence, a token helper included), the client's connection settings (a
TLS server and its CA, a namespace), the settings that leave a command to
the client, and the trace of each request."""
import os
import subprocess
import tempfile

import harness
import real_vault
from test_real_vault import FOLDER, RealVaultCase

LISTED = "Profile -> gh username:\n  work                 -> ann-gh\n"
BAD = "bad-token-" + "0" * 8


class Tokens(RealVaultCase):
    """Each case leaves the good token in one place and wrong ones in the
    others; tarn's HTTP requests must succeed exactly when the real client
    (TARN_VAULT_TRANSPORT=client) does, and as the case says."""

    def helper(self, name, token):
        """A token helper script printing `token` for "get", as the client calls it."""
        path = self.sb.path(name)
        with open(path, "w") as f:
            f.write(f"#!/bin/sh\n[ \"$1\" = get ] && printf '%s' '{token}'\nexit 0\n")
        os.chmod(path, 0o755)
        return path

    def test_each_source_and_precedence_as_the_client_finds_it(self):
        self.vault.put(f"{FOLDER}/work/github", {"gh_username": "ann-gh"})
        good = self.vault.tokens["full"]
        good_file = self.sb.path("good-token")
        with open(good_file, "w") as f:
            f.write(f"\n  {good} \n\n")
        bad_file = self.sb.path("bad-token")
        with open(bad_file, "w") as f:
            f.write(BAD)
        good_helper = self.helper("good-helper", good)
        bad_helper = self.helper("bad-helper", BAD)
        good_cfg, bad_cfg, plain_cfg = (self.sb.path(n) for n in ("good.hcl", "bad.hcl", "plain.hcl"))
        for path, text in ((good_cfg, f'token_helper = "{good_helper}"\n'),
                           (bad_cfg, f'token_helper = "{bad_helper}"\n'), (plain_cfg, "")):
            with open(path, "w") as f:
                f.write(text)
        missing = self.sb.path("no-such-file")
        # name, environment, ~/.vault-token (None: none), ~/.bao, ~/.vault, succeeds
        cases = [
            ("BAO_TOKEN first", {"BAO_TOKEN": good, "VAULT_TOKEN": BAD}, BAD, None, None, True),
            ("BAO_TOKEN wins even when wrong", {"BAO_TOKEN": BAD, "VAULT_TOKEN": good}, good, None, None, False),
            ("empty BAO_TOKEN hides VAULT_TOKEN", {"BAO_TOKEN": "", "VAULT_TOKEN": BAD}, good, None, None, True),
            ("VAULT_TOKEN ahead of the file", {"VAULT_TOKEN": good}, BAD, None, None, True),
            ("empty VAULT_TOKEN is unset", {"VAULT_TOKEN": ""}, good, None, None, True),
            ("token file, white space dropped", {}, f" {good}\n", None, None, True),
            ("no token anywhere", {}, None, None, None, False),
            ("BAO_TOKEN_PATH", {"BAO_TOKEN_PATH": good_file}, BAD, None, None, True),
            ("VAULT_TOKEN_PATH", {"VAULT_TOKEN_PATH": good_file}, BAD, None, None, True),
            ("BAO_TOKEN_PATH ahead of VAULT_TOKEN_PATH", {"BAO_TOKEN_PATH": good_file, "VAULT_TOKEN_PATH": bad_file},
             BAD, None, None, True),
            ("a missing token file is no token", {"BAO_TOKEN_PATH": missing}, good, None, None, False),
            ("~/.bao names a helper", {}, BAD, f'token_helper = "{good_helper}"\n', None, True),
            ("BAO_CONFIG_PATH ahead of ~/.bao", {"BAO_CONFIG_PATH": good_cfg}, BAD,
             f'token_helper = "{bad_helper}"\n', None, True),
            ("BAO_CONFIG_PATH ahead of VAULT_CONFIG_PATH", {"BAO_CONFIG_PATH": good_cfg, "VAULT_CONFIG_PATH": bad_cfg},
             BAD, None, None, True),
            ("VAULT_CONFIG_PATH", {"VAULT_CONFIG_PATH": good_cfg}, BAD, None, None, True),
            ("a configuration without a helper keeps the file", {"BAO_CONFIG_PATH": plain_cfg}, good, None, None,
             True),
            ("a missing configuration file is none", {"BAO_CONFIG_PATH": missing}, good,
             f'token_helper = "{bad_helper}"\n', None, True),
            ("a helper's token loses to the variable", {"BAO_TOKEN": good}, BAD, f'token_helper = "{bad_helper}"\n',
             None, True),
            ("OpenBao's client does not read ~/.vault", {}, good, None, f'token_helper = "{bad_helper}"\n', True),
        ]
        for name, env, token_file, bao_cfg, vault_cfg, succeeds in cases:
            with self.subTest(name):
                for rel, text in ((".vault-token", token_file), (".bao", bao_cfg), (".vault", vault_cfg)):
                    if text is None:
                        if os.path.exists(self.sb.path(rel)):
                            os.remove(self.sb.path(rel))
                    else:
                        self.sb.write(rel, text, mode=0o600)
                results = {}
                for transport in ("auto", "client"):
                    extra = {**self.addr_env, **env, "TARN_VAULT_TRANSPORT": transport}
                    r = self.sb.run("gh", "list", "--json", env=extra)
                    results[transport] = r.code
                    if succeeds:
                        self.assertEqual((r.code, r.err), (0, ""), (transport, r))
                    else:
                        self.assertEqual(r.code, 1, (transport, r))
                    for secret in (good, BAD):
                        self.assertNotIn(secret, r.out + r.err, transport)
                self.assertEqual(results["auto"], results["client"])

    def test_a_helper_that_fails_is_reported(self):
        self.vault.put(f"{FOLDER}/work/github", {"gh_username": "ann-gh"})
        self.sb.write(".bao", 'token_helper = "/nonexistent/helper"\n')
        r = self.tarn("gh", "list", "--json")
        self.assertEqual(r.code, 1, r)
        self.assertIn("vault print token failed: ", r.err)


class Settings(RealVaultCase):
    def setUp(self):
        super().setUp()
        self.vault.put(f"{FOLDER}/work/github", {"gh_username": "ann-gh"})

    def test_trace_names_each_request_and_no_secret(self):
        r = self.tarn("gh", "list", env={"TARN_DEBUG": "1"})
        self.assertEqual((r.code, r.out), (0, LISTED), r)
        # Every Vault call is a request of tarn's own: no client run among the lines.
        lines = [line for line in r.err.splitlines() if not line.startswith("tarn debug: run: ")]
        self.assertTrue(lines, r.err)
        for line in lines:
            self.assertRegex(line, r"^tarn debug: vault http: (GET|LIST) /v1/[a-z/_-]+ -> 200 \(\d+ ms\)$")
        self.assertRegex(r.err, r"(?m)^tarn debug: vault http: GET /v1/auth/token/lookup-self -> 200 \(\d+ ms\)$")
        self.assertRegex(r.err, r"(?m)^tarn debug: vault http: GET /v1/secret/data/tarn-cli/git/work/github -> 200 ")
        self.assertNotIn(self.vault.tokens["full"], r.err)

    def test_first_reads_travel_with_the_token_check_and_are_not_asked_again(self):
        """The reads a command makes first are sent beside the token check; the
        call that needs one takes that answer, so no request is made twice."""
        os.makedirs(self.sb.path(".ssh"), mode=0o700)
        self.sb.write(".ssh/config", "Host h\n  HostName h.example\n")
        self.sb.git("config", "--global", "user.name", "Ann")
        self.vault.put(f"{FOLDER}/work/gitlab", {"user_name": "Ann Lab"})
        backup = f"{FOLDER}/profiles/default"
        token = "GET /v1/auth/token/lookup-self"
        cases = [
            # No token check here: the listing goes beside the mount's version.
            (("git", "profile", "list"), "", ["LIST /v1/secret/metadata/tarn-cli/git"]),
            (("git", "profile", "set", "work"), "",
             [token, "LIST /v1/secret/metadata/tarn-cli/git/work", "GET /v1/secret/data/tarn-cli/git/work/github",
              "GET /v1/secret/data/tarn-cli/git/work/gitlab"]),
            (("gh", "set", "work", "bob"), "",
             [token, "LIST /v1/secret/metadata/tarn-cli/git/work", "GET /v1/secret/data/tarn-cli/git/work/github"]),
            (("git", "ssh", "generate", "work", "gitlab"), "",
             [token, "LIST /v1/secret/metadata/tarn-cli/git/work", "GET /v1/secret/data/tarn-cli/git/work/gitlab"]),
            (("gh", "remove", "work"), "", [token, "GET /v1/secret/data/tarn-cli/git/work/github"]),
            (("git", "backup"), "", [token, "GET /v1/secret/data/tarn-cli/git/profiles/default/current",
                                     "LIST /v1/secret/metadata/tarn-cli/git/profiles/default/generations"]),
            (("git", "restore"), "yes\n", [token, "GET /v1/secret/data/tarn-cli/git/profiles/default/current"]),
        ]
        for args, stdin, reads in cases:
            with self.subTest(" ".join(args)):
                r = self.tarn(*args, stdin=stdin, env={"TARN_DEBUG": "1"})
                self.assertEqual(r.code, 0, r)
                sent = [line.split(": ", 2)[2].rsplit(" -> ", 1)[0] for line in r.err.splitlines()
                        if line.startswith("tarn debug: vault http: ")]
                for read in reads:
                    self.assertEqual(sent.count(read), 1, (read, sent))
                self.assertEqual(len(sent), len(set(sent)), sent)
        self.assertIsNotNone(self.vault.get(f"{backup}/current"))
        self.assertNotIn("gh_username", self.vault.get(f"{FOLDER}/work/github"))
        self.assertTrue(self.vault.get(f"{FOLDER}/work/gitlab")["ssh_public_key"].startswith("ssh-ed25519 "))

    def assertClientOnly(self, err):
        """The trace of a command left to the client: client runs, and no request of tarn's own."""
        self.assertRegex(err, r"(?m)^tarn debug: vault: vault token lookup -format=json -> ok ")
        self.assertNotIn("vault http", err)

    def test_settings_only_the_client_has_leave_the_command_to_it(self):
        for variable, value in (("VAULT_MAX_RETRIES", "2"), ("BAO_RATE_LIMIT", "100"), ("VAULT_SRV_LOOKUP", "false"),
                                ("VAULT_DISABLE_REDIRECTS", "true")):
            with self.subTest(variable):
                r = self.tarn("gh", "list", env={variable: value, "TARN_DEBUG": "1"})
                self.assertEqual((r.code, r.out), (0, LISTED), r)
                self.assertClientOnly(r.err)
                r = self.tarn("gh", "list", env={variable: value, "TARN_VAULT_TRANSPORT": "http"})
                self.assertEqual((r.code, r.out), (1, ""), r)
                self.assertEqual(r.err, f"cannot reach Vault: TARN_VAULT_TRANSPORT=http, but {variable} is set, "
                                        "which only the client program implements (use auto or client)\n")

    def test_transport_from_the_configuration_file_and_the_environment_winning(self):
        self.sb.write(".tarn/config.yaml", f"vault_addr: {self.vault.addr}\nvault_transport: client\nservers: {{}}\n")
        r = self.tarn("gh", "list", env={"TARN_DEBUG": "1"})
        self.assertEqual((r.code, r.out), (0, LISTED), r)
        self.assertClientOnly(r.err)
        r = self.tarn("gh", "list", env={"TARN_DEBUG": "1", "TARN_VAULT_TRANSPORT": "http"})
        self.assertEqual((r.code, r.out), (0, LISTED), r)
        self.assertIn("tarn debug: vault http: GET /v1/auth/token/lookup-self -> 200", r.err)
        self.sb.write(".tarn/config.yaml", "vault_transport: carrier-pigeon\n")
        r = self.tarn("gh", "list")
        self.assertEqual((r.code, r.out), (1, ""), r)
        self.assertIn('vault_transport in ', r.err)
        self.assertIn('="carrier-pigeon": must be auto, http or client\n', r.err)

    def test_bad_connection_settings_are_refused_naming_them(self):
        for env, words in (({"VAULT_SKIP_VERIFY": "maybe"}, 'VAULT_SKIP_VERIFY="maybe": not a boolean'),
                           ({"VAULT_CLIENT_CERT": "/c.pem"}, "VAULT_CLIENT_CERT is set without VAULT_CLIENT_KEY"),
                           ({"BAO_CLIENT_TIMEOUT": "soon"}, 'BAO_CLIENT_TIMEOUT="soon": not a duration')):
            with self.subTest(words):
                r = self.tarn("gh", "list", env=env)
                self.assertEqual((r.code, r.out), (1, ""), r)
                self.assertIn(words, r.err)

    def test_namespace_header(self):
        self.vault.bao("namespace", "create", "team")
        team = {**self.vault.env(), "BAO_NAMESPACE": "team"}
        subprocess.run([self.vault.bao_bin, "secrets", "enable", "-path=secret", "-version=2", "kv"], env=team,
                       check=True, capture_output=True)
        subprocess.run([self.vault.bao_bin, "kv", "put", f"{FOLDER}/crew/github", "gh_username=crew-gh"], env=team,
                       check=True, capture_output=True)
        self.sb.write(".vault-token", self.vault.root_token, mode=0o600)
        want = "Profile -> gh username:\n  crew                 -> crew-gh\n"
        for transport in ("auto", "client"):
            with self.subTest(transport):
                r = self.tarn("gh", "list", env={"VAULT_NAMESPACE": "team", "TARN_VAULT_TRANSPORT": transport})
                self.assertRun(r, out=want, err="")
        self.assertRun(self.tarn("gh", "list"), out=LISTED, err="")


class SameBytesSideBySide(RealVaultCase):
    """With a real server on either transport, the commands that make many
    calls side by side print exactly what one call at a time prints, and
    so does the client transport."""

    def test_same_bytes_as_one_at_a_time(self):
        for i in range(6):
            self.vault.put(f"{FOLDER}/p{i}/github", {"gh_username": f"acct{i}", "user_name": f"User {i}",
                                                     "user_email": f"u{i}@example.com", "ssh_host": f"gh{i}",
                                                     "ssh_private_key": f"KEY{i}\n", "ssh_public_key": f"PUB{i}\n"})
            self.vault.put(f"{FOLDER}/p{i}/gitlab", {"user_name": f"Lab {i}"})
        self.sb.git("config", "--global", "user.name", "Ann")
        self.sb.git("config", "--global", "user.email", "ann@example.com")
        self.sb.write(".ssh/config", "".join(f"Host h{i}\n  HostName h{i}.example\n" for i in range(12)))
        commands = [("gh", "list"), ("git", "profile", "list"), ("git", "sync", "status", "p0"),
                    ("git", "profile", "set", "p0", "--dry-run")]
        for args in commands:
            with self.subTest(" ".join(args)):
                one = self.tarn(*args, env={"TARN_VAULT_PARALLEL": "1"})
                self.assertEqual(one.code, 0, one)
                for transport in ("auto", "client"):
                    many = self.tarn(*args, env={"TARN_VAULT_TRANSPORT": transport})
                    self.assertEqual((many.out, many.err, many.code), (one.out, one.err, one.code), transport)


class Tls(harness.TarnTestCase):
    """A server with a certificate of its own CA: trusted through VAULT_CACERT
    (or VAULT_CAPATH), refused under another CA, accepted without a CA only
    with VAULT_SKIP_VERIFY."""

    @classmethod
    def setUpClass(cls):
        bao = real_vault.require()
        cls.vault = real_vault.RealVault(bao, tls=True) if bao else None

    @classmethod
    def tearDownClass(cls):
        if cls.vault:
            cls.vault.stop()

    def setUp(self):
        super().setUp()
        if self.vault is None:
            self.skipTest("bao is not installed (scripts/install-deps.sh)")
        self.vault.put(f"{FOLDER}/work/github", {"gh_username": "ann-gh"})
        self.env = self.vault.use_in(self.sb)

    def other_ca(self):
        d = tempfile.mkdtemp(dir=self.sb.tmp)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                        "-keyout", os.path.join(d, "k.pem"), "-out", os.path.join(d, "ca.pem"), "-days", "1",
                        "-subj", "/CN=Another CA"], check=True, capture_output=True)
        return os.path.join(d, "ca.pem")

    def test_ca_trusted_wrong_ca_refused_skip_verify(self):
        for transport in ("auto", "client"):
            with self.subTest(transport):
                run = lambda **extra: self.sb.run("gh", "list", env={**self.env, "TARN_VAULT_TRANSPORT": transport,
                                                                     **extra})
                self.assertRun(run(VAULT_CACERT=self.vault.ca_file()), out=LISTED, err="")
                r = run(VAULT_CACERT=self.other_ca())
                self.assertEqual(r.code, 1, r)
                self.assertNotIn("ann-gh", r.out)
                self.assertRun(run(VAULT_SKIP_VERIFY="true"), out=LISTED, err="")
        r = self.sb.run("gh", "list", "--json", env={**self.env, "VAULT_CACERT": self.other_ca(), "TARN_DEBUG": "1"})
        self.assertEqual((r.code, r.out), (1, ""), r)
        self.assertIn("tarn debug: vault http: GET /v1/auth/token/lookup-self -> 0", r.err)
        # The system's roots do not know this CA either.
        r = self.sb.run("gh", "list", "--json", env=self.env)
        self.assertEqual((r.code, r.out), (1, ""), r)

    def test_refused_certificate_said_with_its_reason_and_no_login(self):
        # The server answers, but this side does not believe it: neither
        # "did not answer" nor a login, which cannot help.
        hint = "; check VAULT_CACERT, VAULT_CAPATH and VAULT_TLS_SERVER_NAME\n"
        cases = [
            ("another CA", {"VAULT_CACERT": self.other_ca()}, "certificate"),
            ("another name", {"VAULT_CACERT": self.vault.ca_file(), "VAULT_TLS_SERVER_NAME": "other.example"},
             "other.example"),
        ]
        for name, extra, reason in cases:
            for args in (("gh", "list"), ("gh", "list", "--json"), ("git", "profile", "show", "work")):
                with self.subTest(name, args=args):
                    r = self.sb.run(*args, env={**self.env, **extra})
                    self.assertEqual((r.code, r.out), (1, ""), r)
                    prefix = f"Vault at {self.vault.addr} is not trusted: "
                    self.assertTrue(r.err.startswith(prefix) and r.err.endswith(hint), r.err)
                    self.assertIn(reason, r.err[len(prefix):-len(hint)])
                    self.assertEqual(r.err.count("\n"), 1, r.err)
        r = self.sb.run("gh", "list", env={**self.env, "VAULT_CACERT": self.other_ca()}, lang="ko_KR.UTF-8")
        self.assertEqual(r.code, 1, r)
        self.assertIn("의 Vault를 신뢰할 수 없습니다: ", r.err)

    def test_certificate_signed_over_tls(self):
        # The certificate commands reach the configured address.
        self.sb.write(".tarn/config.yaml", f"vault_addr: {self.vault.addr}\nservers: {{}}\n")
        os.makedirs(self.sb.path(".ssh"), mode=0o700, exist_ok=True)
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", self.sb.path(".ssh", "vault-ssh")],
                       check=True, capture_output=True)
        r = self.sb.run("cert", "ensure", env={**self.env, "VAULT_CACERT": self.vault.ca_file(), "TARN_DEBUG": "1"})
        self.assertEqual(r.code, 0, r)
        self.assertIn("tarn debug: vault http: POST /v1/ssh-client-signer/sign/ec2-user -> 200", r.err)
        r = self.sb.run("cert", "status", env={**self.env, "VAULT_CACERT": self.vault.ca_file()})
        self.assertEqual(r.code, 0, r)



if __name__ == "__main__":
    harness.main()
