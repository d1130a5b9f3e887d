"""tarn update against local HTTPS servers standing in for the release server
and GitHub, with a certificate authority made for the run.

The binary under test is build/tarn_testendpoints (tarn built so that
TARN_TEST_* variables point it at the local server), version 0.0.17, always run
from a copy so that an update never touches the build. The full update cycle
installs a version 0.0.18 made by scripts/release.sh.
"""
import hashlib
import os
import platform
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import Sandbox, TarnTestCase  # noqa: E402
from update_server import ConnectProxy, Reply, UpdateServer, make_pki, redirect, stall  # noqa: E402

TEST_BIN = os.path.join(harness.BUILD_DIR, "tarn_testendpoints")
ARCH = {"x86_64": "amd64", "aarch64": "arm64"}.get(platform.machine(), platform.machine())
NAME = f"tarn-linux-{ARCH}"
REPO = "acme/tarn"
VERSION_PATH = "/rel/releases/version.txt"
LATEST_PATH = f"/api/repos/{REPO}/releases/latest"
SERVER_FILE = f"/rel/releases/{NAME}"
CURRENT = "0.0.17"
NEXT = "0.0.18"
SETPRIV = shutil.which("setpriv")
NOBODY = 65534


def github_file(version):
    return f"/web/{REPO}/releases/download/v{version}/{NAME}"


def lines(*texts):
    return "".join(t + "\n" for t in texts)


HEAD = lines("Checking for updates...", f"Current version: {CURRENT}")

PKI = None
PKI_DIR = None


def setUpModule():
    global PKI, PKI_DIR
    PKI_DIR = tempfile.mkdtemp(prefix="tarn-pki-")
    os.chmod(PKI_DIR, 0o755)
    PKI = make_pki(PKI_DIR)
    for name in ("ca", "other_ca"):
        os.chmod(PKI[name], 0o644)


def tearDownModule():
    shutil.rmtree(PKI_DIR, ignore_errors=True)
    ReleaseBuild.cleanup()


class UpdateTestCase(TarnTestCase):
    """A server, a copy of the test binary in its own directory and a runner."""

    def setUp(self):
        super().setUp()
        self.server = UpdateServer(PKI)
        self.addCleanup(self.server.close)
        self.appdir = os.path.join(self.sb.root, "app")
        os.makedirs(self.appdir)
        self.exe = os.path.join(self.appdir, "tarn")
        shutil.copyfile(TEST_BIN, self.exe)
        os.chmod(self.exe, 0o755)

    def tarn_env(self, **overrides):
        env = self.sb.env(extra={
            "TARN_TEST_RELEASE_BASE_URL": self.server.url("/rel"),
            "TARN_TEST_GITHUB_API_URL": self.server.url("/api"),
            "TARN_TEST_GITHUB_WEB_URL": self.server.url("/web"),
            "TARN_TEST_RELEASE_REPO": REPO,
            "TARN_TEST_CA_BUNDLE": PKI["ca"],
        })
        for k, v in overrides.items():
            if v is None:
                env.pop(k, None)
            else:
                env[k] = v
        return env

    def update(self, exe=None, user=None, timeout=60, **env):
        cmd = [exe or self.exe, "update"]
        if user is not None:
            cmd = [SETPRIV, f"--reuid={user}", f"--regid={user}", "--clear-groups", *cmd]
        proc = subprocess.run(cmd, capture_output=True, env=self.tarn_env(**env), timeout=timeout,
                              cwd=self.sb.root)
        proc.stdout = proc.stdout.decode("utf-8", "surrogateescape")
        proc.stderr = proc.stderr.decode("utf-8", "surrogateescape")
        return harness.Result(proc)

    def temp_files(self):
        return sorted(os.listdir(self.sb.tmp))

    def route(self, path, reply):
        self.server.routes[path] = reply

    def tag(self, value):
        return Reply(200, '{"url":"x","tag_name":"%s","name":"release"}' % value)


class VersionCheckTest(UpdateTestCase):
    """Which version is found, from where, and how failures read. Downloads are
    absent (404) here, so a newer version ends in a download failure."""

    def test_sources(self):
        down404 = lines("download failed: HTTP 404")
        cases = [
            # (name, release-server reply, GitHub reply, latest shown, GitHub asked)
            ("server version with line feed", Reply(200, "0.0.18\n"), self.tag("v0.0.99"), "0.0.18", False),
            ("server v kept", Reply(200, "v0.0.18"), self.tag("v0.0.99"), "v0.0.18", False),
            ("server 404", Reply(404, "0.0.42\n"), self.tag("v0.0.18"), "0.0.18", True),
            ("server empty", Reply(200, ""), self.tag("v0.0.18"), "0.0.18", True),
            ("server white space", Reply(200, " \n\t \r\n"), self.tag("v0.0.18"), "0.0.18", True),
            ("server 500", Reply(500, "0.0.42"), self.tag("0.0.18"), "0.0.18", True),
            ("one v removed from the tag", Reply(404), self.tag("vv1"), "v1", True),
            ("escape kept as written", Reply(404), self.tag(r"v1\u002e0"), r"1\u002e0", True),
        ]
        for name, server_reply, github_reply, latest, github_asked in cases:
            with self.subTest(name):
                self.server.log.clear()
                self.route(VERSION_PATH, server_reply)
                self.route(LATEST_PATH, github_reply)
                r = self.update()
                self.assertRun(r, out=HEAD + lines(f"Latest version: {latest}", f"Downloading {NAME}..."),
                               err=down404, code=1)
                self.assertEqual(LATEST_PATH in self.server.paths(), github_asked, self.server.paths())
                self.assertEqual(self.temp_files(), [])

    def test_failures(self):
        cases = [
            ("GitHub 403", Reply(403, '{"message":"rate limited","tag_name":"v9"}'),
             "version check failed: HTTP 403"),
            ("space after the colon", Reply(200, '{"tag_name": "v0.0.18"}'),
             "failed to parse version from GitHub API"),
            ("no tag", Reply(200, '{"name":"v0.0.18"}'), "failed to parse version from GitHub API"),
            ("unterminated tag", Reply(200, '{"tag_name":"v0.0.18'), "failed to parse version from GitHub API"),
        ]
        for name, github_reply, err in cases:
            with self.subTest(name):
                self.route(VERSION_PATH, Reply(404))
                self.route(LATEST_PATH, github_reply)
                self.assertRun(self.update(), out=HEAD, err=lines(err), code=1)

    def test_up_to_date_downloads_nothing(self):
        cases = [
            ("same version from the server", Reply(200, CURRENT + "\n"), Reply(404), CURRENT),
            ("v form from the server", Reply(200, "v" + CURRENT), Reply(404), "v" + CURRENT),
            ("same tag from GitHub", Reply(404), self.tag("v" + CURRENT), CURRENT),
        ]
        for name, server_reply, github_reply, latest in cases:
            with self.subTest(name):
                self.server.log.clear()
                self.route(VERSION_PATH, server_reply)
                self.route(LATEST_PATH, github_reply)
                self.assertRun(self.update(), out=HEAD + lines(f"Latest version: {latest}", "Already up to date."),
                               err="", code=0)
                self.assertEqual([p for p in self.server.paths() if NAME in p], [])

    def test_redirects_are_followed_up_to_ten(self):
        cases = [
            # (redirects in a row, latest shown)
            (1, "0.0.18"),
            (10, "0.0.18"),
            (11, "0.0.77"),  # too many: the release server counts as failed, GitHub decides
        ]
        for hops, latest in cases:
            with self.subTest(hops=hops):
                self.server.routes.clear()
                for i in range(1, hops):
                    self.route(f"/hop/{i}", redirect(self.server.url(f"/hop/{i + 1}")))
                self.route(f"/hop/{hops}", Reply(200, "0.0.18\n"))
                self.route(VERSION_PATH, redirect(self.server.url("/hop/1")))
                self.route(LATEST_PATH, self.tag("v0.0.77"))
                r = self.update()
                self.assertEqual(r.out.splitlines()[2], f"Latest version: {latest}", r)

    def test_every_request_names_the_program_and_version(self):
        self.route(VERSION_PATH, Reply(404))
        self.route(LATEST_PATH, self.tag("v0.0.18"))
        self.update()
        agents = {e["agent"] for e in self.server.log}
        self.assertEqual(agents, {"tarn/" + CURRENT}, self.server.log)
        # version file, GitHub API, GitHub download, release-server download
        self.assertEqual(len(self.server.log), 4, self.server.log)

    def test_proxy_variables(self):
        proxy = ConnectProxy()
        self.addCleanup(proxy.close)
        self.route(VERSION_PATH, Reply(200, "0.0.17\n"))
        target = f"127.0.0.1:{self.server.port}"
        cases = [
            # (name, proxy environment, tunnelled through the proxy)
            ("HTTPS_PROXY", {"HTTPS_PROXY": proxy.url()}, True),
            ("https_proxy", {"https_proxy": proxy.url()}, True),
            ("NO_PROXY exempts the host", {"HTTPS_PROXY": proxy.url(), "NO_PROXY": "127.0.0.1"}, False),
            ("no proxy set", {}, False),
        ]
        for name, env, tunnelled in cases:
            with self.subTest(name):
                proxy.log.clear()
                self.assertRun(self.update(**env), out=HEAD + lines("Latest version: 0.0.17", "Already up to date."),
                               err="", code=0)
                self.assertEqual(proxy.log, [target] if tunnelled else [])

    def test_untrusted_certificate_fails(self):
        self.route(VERSION_PATH, Reply(200, "0.0.18\n"))
        self.route(LATEST_PATH, self.tag("v0.0.18"))
        api = self.server.url(LATEST_PATH)
        cases = [
            ("the system's roots", None),
            ("an unrelated CA", PKI["other_ca"]),
        ]
        for name, bundle in cases:
            with self.subTest(name):
                r = self.update(TARN_TEST_CA_BUNDLE=bundle)
                self.assertEqual(r.out, HEAD)
                self.assertEqual(r.code, 1)
                self.assertTrue(r.err.startswith(f"failed to check latest version: GET {api}: "), r.err)
                self.assertIn("certificate", r.err)
                self.assertEqual(self.server.log, [])

    def test_time_limits(self):
        api = self.server.url(LATEST_PATH)
        cases = [
            # (name, release-server reply, GitHub reply, expected stdout, stderr prefix)
            ("stalled release server falls back", stall(30), self.tag(CURRENT),
             HEAD + lines(f"Latest version: {CURRENT}", "Already up to date."), ""),
            ("stalled GitHub fails", Reply(404), stall(30),
             HEAD, f"failed to check latest version: GET {api}: "),
            ("GitHub body stalls", Reply(404), stall(30, after=5, body='{"tag_name":"v0.0.18"}'),
             HEAD, f"failed to read response: GET {api}: "),
        ]
        for name, server_reply, github_reply, out, err_prefix in cases:
            with self.subTest(name):
                self.route(VERSION_PATH, server_reply)
                self.route(LATEST_PATH, github_reply)
                start = time.monotonic()
                r = self.update(TARN_TEST_CHECK_TIMEOUT_MS="1000")
                self.assertLess(time.monotonic() - start, 15)
                self.assertEqual(r.out, out, r)
                self.assertTrue(r.err.startswith(err_prefix), r)
                if err_prefix:
                    self.assertIn("timed out", r.err)
                self.assertEqual(r.code, 1 if err_prefix else 0, r)


class ReleaseBuild:
    """The 0.0.18 release, built once by scripts/release.sh."""
    out = None

    @classmethod
    def files(cls):
        if cls.out is None:
            out = tempfile.mkdtemp(prefix="tarn-release-")
            os.chmod(out, 0o755)
            build_dir = os.environ.get("TARN_RELEASE_TEST_BUILD_DIR") or os.path.join(harness.SOURCE_DIR,
                                                                                       "build-release-test")
            env = dict(os.environ, TARN_RELEASE_BUILD_DIR=build_dir, TARN_RELEASE_OUT=out,
                       TARN_RELEASE_REUSE_BUILD="1")
            proc = subprocess.run([os.path.join(harness.SOURCE_DIR, "scripts", "release.sh"), NEXT], env=env,
                                  capture_output=True, text=True, timeout=1100)
            if proc.returncode != 0:
                raise AssertionError("scripts/release.sh failed:\n" + proc.stdout + proc.stderr)
            cls.out = out
        return os.path.join(cls.out, "releases")

    @classmethod
    def cleanup(cls):
        if cls.out:
            shutil.rmtree(cls.out, ignore_errors=True)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class ReleaseCommandTest(unittest.TestCase):
    def test_layout_as_served(self):
        rel = ReleaseBuild.files()
        self.assertEqual(sorted(os.listdir(rel)), sorted(["version.txt", NAME, NAME + ".sha256"]))
        self.assertEqual(read(os.path.join(rel, "version.txt")), (NEXT + "\n").encode())
        binary = read(os.path.join(rel, NAME))
        digest = hashlib.sha256(binary).hexdigest()
        self.assertEqual(read(os.path.join(rel, NAME + ".sha256")).decode(), f"{digest}  {NAME}\n")
        self.assertEqual(os.stat(os.path.join(rel, NAME)).st_mode & 0o777, 0o755)
        out = subprocess.run([os.path.join(rel, NAME), "--version"], capture_output=True, text=True)
        self.assertEqual(out.stdout, f"tarn version {NEXT}\n")
        # The shipped build must not read the test overrides.
        self.assertNotIn(b"TARN_TEST_", binary)

    @unittest.skipUnless(shutil.which("ldd"), "needs ldd")
    def test_libcurl_is_not_linked(self):
        rel = ReleaseBuild.files()
        for exe in (os.path.join(rel, NAME), harness.TARN):
            with self.subTest(exe):
                libs = subprocess.run(["ldd", exe], capture_output=True, text=True).stdout
                self.assertIn("libc.so", libs)
                self.assertNotIn("libcurl", libs)


class FullUpdateTest(UpdateTestCase):
    def setUp(self):
        super().setUp()
        rel = ReleaseBuild.files()
        self.binary = read(os.path.join(rel, NAME))
        self.digest = read(os.path.join(rel, NAME + ".sha256"))
        self.route(VERSION_PATH, Reply(200, read(os.path.join(rel, "version.txt"))))
        self.old = read(self.exe)

    def serve_file(self, path, body=None, digest=None):
        self.route(path, Reply(200, self.binary if body is None else body))
        if digest is not False:
            self.route(path + ".sha256", Reply(200, self.digest if digest is None else digest))

    def assertUpdated(self, r, exe=None):
        exe = exe or self.exe
        self.assertRun(r, out=HEAD + lines(f"Latest version: {NEXT}", f"Downloading {NAME}...", f"Updated to {NEXT}"),
                       err="", code=0)
        self.assertEqual(read(exe), self.binary)
        v = subprocess.run([exe, "--version"], capture_output=True, text=True)
        self.assertEqual(v.stdout, f"tarn version {NEXT}\n")
        self.assertEqual(sorted(os.listdir(os.path.dirname(os.path.realpath(exe)))),
                         [os.path.basename(os.path.realpath(exe))])
        self.assertEqual(self.temp_files(), [])

    def assertUnchanged(self):
        self.assertEqual(read(self.exe), self.old)
        self.assertEqual(os.listdir(self.appdir), ["tarn"])

    def test_from_the_release_server_keeps_the_mode(self):
        os.chmod(self.exe, 0o750)
        self.serve_file(SERVER_FILE)
        r = self.update()
        self.assertUpdated(r)
        self.assertEqual(os.stat(self.exe).st_mode & 0o7777, 0o750)
        self.assertIn(github_file(NEXT), self.server.paths())

    def test_from_github_with_its_digest(self):
        self.serve_file(github_file(NEXT))
        self.assertUpdated(self.update())
        self.assertEqual([p for p in self.server.paths() if NAME in p],
                         [github_file(NEXT), github_file(NEXT) + ".sha256"])

    def test_through_a_symbolic_link_replaces_the_target(self):
        self.serve_file(SERVER_FILE)
        linkdir = os.path.join(self.sb.root, "links")
        os.makedirs(linkdir)
        link = os.path.join(linkdir, "tarn")
        os.symlink(self.exe, link)
        self.assertUpdated(self.update(exe=link))
        self.assertTrue(os.path.islink(link))
        self.assertEqual(os.readlink(link), self.exe)
        self.assertEqual(read(self.exe), self.binary)

    def test_verification_failures_replace_nothing(self):
        url = self.server.url(SERVER_FILE)
        real = hashlib.sha256(self.binary).hexdigest()
        script = b"#!/bin/sh\necho pwned\n"
        wrong = "0" * 64
        cases = [
            ("digest mismatch", None, (wrong + "  " + NAME + "\n").encode(),
             f"SHA-256 {real} does not match the published {wrong}"),
            ("digest missing", None, False, f"no digest at {url}.sha256 (HTTP 404)"),
            ("digest malformed", None, b"<html>oops</html>\n", f"malformed digest file {url}.sha256"),
            ("not an executable", script, hashlib.sha256(script).hexdigest().encode() + b"\n",
             "not an ELF executable"),
        ]
        for name, body, digest, reason in cases:
            with self.subTest(name):
                self.server.routes.pop(SERVER_FILE + ".sha256", None)
                self.serve_file(SERVER_FILE, body=body, digest=digest)
                r = self.update()
                self.assertRun(r, out=HEAD + lines(f"Latest version: {NEXT}", f"Downloading {NAME}..."),
                               err=lines(f"download verification failed: {reason}"), code=1)
                self.assertUnchanged()
                self.assertEqual(self.temp_files(), [])

    def test_download_failures_leave_no_temp_file(self):
        missing = os.path.join(self.sb.root, "no-such-dir")
        cases = [
            ("both sources 404", None, lines("download failed: HTTP 404"), {}),
            ("release server 500 after GitHub 404", Reply(500, "boom"), lines("download failed: HTTP 500"), {}),
            ("body stalls past the limit", stall(30, after=4096, body=b"\x7fELF" + b"\0" * 8192),
             f"failed to write binary: GET {self.server.url(SERVER_FILE)}: ",
             {"TARN_TEST_DOWNLOAD_TIMEOUT_MS": "1500"}),
            ("temporary directory missing", Reply(200, self.binary),
             f"failed to create temp file: open {missing}/tarn-update-", {"TMPDIR": missing}),
        ]
        for name, reply, err, env in cases:
            with self.subTest(name):
                self.server.routes.pop(SERVER_FILE, None)
                if reply is not None:
                    self.route(SERVER_FILE, reply)
                start = time.monotonic()
                r = self.update(**env)
                self.assertLess(time.monotonic() - start, 15)
                self.assertEqual(r.out, HEAD + lines(f"Latest version: {NEXT}", f"Downloading {NAME}..."), r)
                self.assertTrue(r.err.startswith(err), r)
                self.assertEqual(r.code, 1)
                self.assertUnchanged()
                self.assertEqual(self.temp_files(), [])

    def test_v_in_the_version_reaches_github_unchanged(self):
        self.route(VERSION_PATH, Reply(200, "v" + NEXT))
        self.serve_file(SERVER_FILE)
        r = self.update()
        self.assertRun(r, out=HEAD + lines(f"Latest version: v{NEXT}", f"Downloading {NAME}...",
                                           f"Updated to v{NEXT}"), err="", code=0)
        self.assertIn(f"/web/{REPO}/releases/download/vv{NEXT}/{NAME}", self.server.paths())
        self.assertEqual(read(self.exe), self.binary)

    @unittest.skipUnless(SETPRIV and os.geteuid() == 0, "needs root and setpriv to drop privileges")
    def test_directory_not_writable_asks_for_sudo(self):
        self.serve_file(SERVER_FILE)
        for d in (self.sb.root, self.appdir):
            os.chmod(d, 0o755)
        os.chmod(self.sb.tmp, 0o777)
        r = self.update(user=NOBODY)
        self.assertRun(r, out=HEAD + lines(f"Latest version: {NEXT}", f"Downloading {NAME}..."),
                       err=lines("Permission denied. Try running with sudo."), code=1)
        self.assertUnchanged()
        self.assertEqual(os.stat(self.exe).st_mode & 0o7777, 0o755)


if __name__ == "__main__":
    if not os.path.exists(TEST_BIN):
        sys.exit(f"test binary not found at {TEST_BIN}; build first")
    unittest.main(verbosity=1)
