"""tarn update against local HTTPS servers standing in for the release server
and GitHub, with a certificate authority made for the run.

The binary under test is build/tarn_testendpoints (tarn built so that
TARN_TEST_* variables point it at the local server), version 0.0.17, always run
from a copy so that an update never touches the build. The full update cycle
installs a version 0.0.18 made by scripts/release.sh; the checks of what may
be installed and the interruptions use small programs compiled here that
answer --version as a release would.
"""
import ctypes
import fcntl
import hashlib
import os
import platform
import select
import shutil
import signal
import stat
import struct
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
    FakeRelease.cleanup()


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

    def update(self, exe=None, user=None, timeout=60, umask=-1, **env):
        cmd = [exe or self.exe, "update"]
        if user is not None:
            cmd = [SETPRIV, f"--reuid={user}", f"--regid={user}", "--clear-groups", *cmd]
        proc = subprocess.run(cmd, capture_output=True, env=self.tarn_env(**env), timeout=timeout,
                              cwd=self.sb.root, stdin=subprocess.DEVNULL, umask=umask)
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
                # A limit the answering side meets even on a loaded machine; back well before the 30 s stall.
                start = time.monotonic()
                r = self.update(TARN_TEST_CHECK_TIMEOUT_MS="3000")
                self.assertLess(time.monotonic() - start, 25)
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

    def test_an_installed_server_file_names_the_updated_executable(self):
        # Installed by a tarn since removed (built in one place, installed in
        # another): plain ssh to the servers would run nothing.
        self.sb.vault_login()
        self.sb.write(".tarn/config.yaml", "vault_addr: http://cfg:8200\nservers:\n  web: 10.0.0.1\n")
        built = os.path.join(self.sb.root, "build", "tarn")
        os.makedirs(os.path.dirname(built))
        shutil.copyfile(TEST_BIN, built)
        os.chmod(built, 0o755)
        subprocess.run([built, "ssh-config", "install"], check=True, capture_output=True, env=self.tarn_env(),
                       stdin=subprocess.DEVNULL)
        os.remove(built)
        self.serve_file(SERVER_FILE)
        r = self.update()
        self.assertRun(r, out=HEAD + lines(f"Latest version: {NEXT}", f"Downloading {NAME}...", f"Updated to {NEXT}",
                                           "Rewrote ~/.tarn/ssh_config for the updated tarn (servers: 1)"), err="", code=0)
        text = self.sb.read(".tarn/ssh_config")
        self.assertIn(f'exec "{self.exe} cert ensure"', text)
        self.assertNotIn(built, text)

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
             {"TARN_TEST_DOWNLOAD_TIMEOUT_MS": "3000"}),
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
                self.assertLess(time.monotonic() - start, 25)  # did not wait out the 30 s stall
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


class FakeRelease:
    """Release files made with the C compiler: a program that prints
    "tarn version <v>" for --version (after an optional delay, and touching a
    marker file when given one), a shared library, and copies of the program
    patched to claim another machine or padded to a large size."""
    dir = None
    SOURCE = r"""
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
int main(int argc, char **argv) {
  if (MARKER[0]) close(open(MARKER, O_WRONLY | O_CREAT, 0600));
  if (DELAY_MS) usleep(DELAY_MS * 1000);
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    printf("tarn version %s\n", VERSION);
    return 0;
  }
  return 2;
}
"""

    @classmethod
    def _dir(cls):
        if cls.dir is None:
            cls.dir = tempfile.mkdtemp(prefix="tarn-fake-release-")
            os.chmod(cls.dir, 0o755)
        return cls.dir

    @classmethod
    def program(cls, version=NEXT, delay_ms=0, marker="", pad=0):
        """The bytes of a program for this machine."""
        name = f"prog-{version}-{delay_ms}-{hashlib.sha256(marker.encode()).hexdigest()[:8]}"
        path = os.path.join(cls._dir(), name)
        if not os.path.exists(path):
            src = path + ".c"
            with open(src, "w") as f:
                f.write(cls.SOURCE)
            subprocess.run(["gcc", "-O1", "-o", path, src, f'-DVERSION="{version}"', f"-DDELAY_MS={delay_ms}",
                            f'-DMARKER="{marker}"'], check=True, capture_output=True)
        return read(path) + os.urandom(pad)

    @classmethod
    def shared_library(cls):
        path = os.path.join(cls._dir(), "libfake.so")
        if not os.path.exists(path):
            src = path + ".c"
            with open(src, "w") as f:
                f.write('int tarn_version(void) { return 18; }\n')
            subprocess.run(["gcc", "-shared", "-fPIC", "-o", path, src], check=True, capture_output=True)
        return read(path)

    @classmethod
    def foreign(cls):
        """The program with e_machine saying AArch64 (x86-64 on an AArch64 machine)."""
        image = bytearray(cls.program())
        machine = 62 if ARCH == "arm64" else 183
        image[18:20] = struct.pack("<H", machine)
        return bytes(image)

    @classmethod
    def cleanup(cls):
        if cls.dir:
            shutil.rmtree(cls.dir, ignore_errors=True)


class Inotify:
    """Events of one directory through the kernel's inotify, via ctypes."""
    CREATE, MODIFY, ATTRIB, CLOSE_WRITE, MOVED_TO = 0x100, 0x2, 0x4, 0x8, 0x80

    def __init__(self, directory, mask):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, directory.encode(), mask) < 0:
            raise OSError(ctypes.get_errno(), "inotify")
        self.buf = b""

    def names(self, timeout):
        """Names of the files of the events that arrive within timeout seconds."""
        if not select.select([self.fd], [], [], timeout)[0]:
            return []
        self.buf += os.read(self.fd, 65536)
        out = []
        while len(self.buf) >= 16:
            _, _, _, length = struct.unpack_from("iIII", self.buf)
            if len(self.buf) < 16 + length:
                break
            out.append(self.buf[16:16 + length].rstrip(b"\0").decode())
            self.buf = self.buf[16 + length:]
        return out

    def close(self):
        os.close(self.fd)


def staged_name(name):
    return name.startswith(".tarn.tmp-")


class InstallCheckTest(UpdateTestCase):
    """Only an executable for this machine that answers as the announced
    version is installed; anything else leaves the old one and no file."""

    def setUp(self):
        super().setUp()
        self.route(VERSION_PATH, Reply(200, NEXT + "\n"))
        self.old = read(self.exe)

    def serve(self, body, digest=None):
        self.route(SERVER_FILE, Reply(200, body))
        digest = digest or hashlib.sha256(body).hexdigest()
        self.route(SERVER_FILE + ".sha256", Reply(200, f"{digest}  {NAME}\n"))

    def assertNothingChanged(self, r, err):
        self.assertRun(r, out=HEAD + lines(f"Latest version: {NEXT}", f"Downloading {NAME}..."), err=err, code=1)
        self.assertEqual(read(self.exe), self.old)
        self.assertEqual(os.listdir(self.appdir), ["tarn"])
        self.assertEqual(self.temp_files(), [])
        v = subprocess.run([self.exe, "--version"], capture_output=True, text=True, stdin=subprocess.DEVNULL)
        self.assertEqual(v.stdout, f"tarn version {CURRENT}\n")

    def test_refused_release_files(self):
        this = {"amd64": "x86-64", "arm64": "AArch64"}[ARCH]
        other = {"amd64": "AArch64", "arm64": "x86-64"}[ARCH]
        fail = "download verification failed: "
        cases = [
            # (name, release file, extra environment, stderr)
            ("another machine's executable", FakeRelease.foreign(), {},
             f"{fail}an executable for {other} (64-bit, little-endian), this machine needs {this} "
             "(64-bit, little-endian)"),
            ("a shared library", FakeRelease.shared_library(), {},
             f"{fail}a shared library, not an executable"),
            ("an executable of another version", FakeRelease.program(version="0.0.19"), {},
             f'{fail}the new executable printed "tarn version 0.0.19\\n", expected "tarn version {NEXT}"'),
            ("an executable that does not answer in time", FakeRelease.program(delay_ms=60000),
             {"TARN_TEST_TRIAL_TIMEOUT_MS": "1000"},
             f"{fail}the new executable did not answer --version within 1 s"),
        ]
        for name, body, env, err in cases:
            with self.subTest(name):
                self.serve(body)
                start = time.monotonic()
                self.assertNothingChanged(self.update(**env), lines(err))
                self.assertLess(time.monotonic() - start, 25)  # did not wait out the 60 s program

    def test_refusals_read_in_korean(self):
        this = {"amd64": "x86-64", "arm64": "AArch64"}[ARCH]
        other = {"amd64": "AArch64", "arm64": "x86-64"}[ARCH]
        cases = [
            ("another machine's executable", FakeRelease.foreign(),
             f"다운로드 검증 실패: {other} (64-bit, little-endian)용 실행 파일이다. "
             f"이 머신에는 {this} (64-bit, little-endian)용이 필요하다"),
            ("a shared library", FakeRelease.shared_library(), "다운로드 검증 실패: 실행 파일이 아니라 공유 라이브러리이다"),
            ("an executable of another version", FakeRelease.program(version="0.0.19"),
             '다운로드 검증 실패: 새 실행 파일의 출력은 "tarn version 0.0.19\\n"이고 기대한 출력은 '
             f'"tarn version {NEXT}"이다'),
        ]
        for name, body, err in cases:
            with self.subTest(name):
                self.serve(body)
                r = self.update(LANG="ko_KR.UTF-8")
                self.assertRun(r, err=lines(err), code=1)
                self.assertEqual(read(self.exe), self.old)
                self.assertEqual(self.temp_files(), [])

    def test_nothing_is_run_before_the_digest_matched(self):
        marker = os.path.join(self.sb.root, "ran")
        body = FakeRelease.program(marker=marker)
        self.serve(body, digest="0" * 64)
        r = self.update()
        self.assertNothingChanged(r, lines(f"download verification failed: SHA-256 {hashlib.sha256(body).hexdigest()} "
                                           f"does not match the published {'0' * 64}"))
        self.assertFalse(os.path.exists(marker))
        # The same file with its true digest is tried once, then installed.
        self.serve(body)
        r = self.update()
        self.assertRun(r, out=HEAD + lines(f"Latest version: {NEXT}", f"Downloading {NAME}...", f"Updated to {NEXT}"),
                       err="", code=0)
        self.assertTrue(os.path.exists(marker))
        self.assertEqual(read(self.exe), body)

    def test_mode_and_owner_are_kept_whatever_the_umask(self):
        if os.geteuid() != 0 or not SETPRIV:
            self.skipTest("needs root and setpriv to own files as others")
        for d in (self.sb.root, self.appdir):
            os.chmod(d, 0o755)
        os.chmod(self.sb.tmp, 0o777)
        cases = [
            # (name, mode, owner, run as, umask, expected mode, expected owner)
            ("umask 077", 0o755, (0, 0), None, 0o077, 0o755, (0, 0)),
            ("owned by another user", 0o750, (NOBODY, NOBODY), None, 0o077, 0o750, (NOBODY, NOBODY)),
            ("set-user-ID with its owner", 0o4755, (0, 0), None, 0o077, 0o4755, (0, 0)),
            # A set-group-ID root program updated by an ordinary user: the new
            # file cannot be root's, so it must not carry the bit either.
            ("set-group-ID without its owner", 0o2755, (0, 0), NOBODY, 0o022, 0o755, (NOBODY, 0)),
            ("execute-only, updated by its owner", 0o111, (NOBODY, NOBODY), NOBODY, 0o077, 0o111, (NOBODY, NOBODY)),
        ]
        body = FakeRelease.program()
        self.serve(body)
        for name, mode, owner, user, umask, want_mode, want_owner in cases:
            with self.subTest(name):
                with open(self.exe, "wb") as f:
                    f.write(self.old)
                os.chown(self.exe, *owner)
                os.chmod(self.exe, mode)
                os.chmod(self.appdir, 0o777 if user else 0o755)
                r = self.update(user=user, umask=umask)
                self.assertRun(r, err="", code=0)
                self.assertEqual(read(self.exe), body)
                st = os.stat(self.exe)
                self.assertEqual(oct(st.st_mode & 0o7777), oct(want_mode))
                self.assertEqual((st.st_uid, st.st_gid), want_owner)
                self.assertEqual(os.listdir(self.appdir), ["tarn"])

    def test_written_flushed_tried_then_renamed_once(self):
        strace = shutil.which("strace")
        if not strace:
            self.skipTest("needs strace")
        body = FakeRelease.program()
        self.serve(body)
        log = os.path.join(self.sb.root, "strace.log")
        cmd = [strace, "-f", "-y", "-qq", "-s", "4096", "-o", log, "-e", "trace=fsync,fdatasync,rename,renameat,renameat2,execve,"
               "fchmod,fchown,unlink,unlinkat", self.exe, "update"]
        proc = subprocess.run(cmd, capture_output=True, env=harness.without_leak_check(self.tarn_env()),
                              stdin=subprocess.DEVNULL, cwd=self.sb.root, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        with open(log) as f:
            calls = [line.split(None, 1)[1] for line in f if "(" in line and "resumed" not in line]
        appdir = os.path.realpath(self.appdir)
        staged = [c for c in calls if c.startswith("execve(") and "/.tarn.tmp-" in c]
        self.assertEqual(len(staged), 1, calls)
        staged_path = staged[0].split('"')[1]
        self.assertEqual(os.path.dirname(staged_path), appdir)

        def first(predicate):
            found = [i for i, c in enumerate(calls) if predicate(c)]
            self.assertTrue(found, calls)
            return found[0]

        chmod = first(lambda c: c.startswith("fchmod(") and staged_path in c)
        sync = first(lambda c: c.startswith("fsync(") and staged_path in c)
        trial = first(lambda c: c.startswith("execve(") and staged_path in c)
        renames = [i for i, c in enumerate(calls) if c.startswith("rename")]
        self.assertEqual(len(renames), 1, calls)
        self.assertIn(f'"{staged_path}"', calls[renames[0]])
        self.assertIn(f'"{os.path.realpath(self.exe)}"', calls[renames[0]])
        dir_sync = first(lambda c: c.startswith("fsync(") and f"<{appdir}>" in c)
        self.assertLess(chmod, sync)
        self.assertLess(sync, trial)
        self.assertLess(trial, renames[0])
        self.assertLess(renames[0], dir_sync)
        # The trial run: --version alone, an environment of one variable.
        self.assertIn(f'["{staged_path}", "--version"], ', calls[trial])
        self.assertRegex(calls[trial], r'\], 0x[0-9a-f]+ /\* 1 var \*/')
        # The old executable is never unlinked nor renamed away.
        self.assertFalse([c for c in calls if c.startswith("unlink") and f'"{os.path.realpath(self.exe)}"' in c])


class InterruptTest(UpdateTestCase):
    """A terminating signal at any moment leaves the old or the new tarn at
    the path and no temporary file; after SIGKILL the next update clears
    what was left."""
    SIZE = 8 << 20

    def setUp(self):
        super().setUp()
        self.route(VERSION_PATH, Reply(200, NEXT + "\n"))
        self.old = read(self.exe)
        # Large, so copying it takes a while; slow to answer, so the trial run does.
        self.new = FakeRelease.program(delay_ms=500, pad=self.SIZE)
        self.serve()

    def serve(self, pace=None):
        self.route(SERVER_FILE, Reply(200, self.new, pace=pace))
        self.route(SERVER_FILE + ".sha256", Reply(200, hashlib.sha256(self.new).hexdigest() + "\n"))

    def start(self):
        return subprocess.Popen([self.exe, "update"], env=self.tarn_env(), cwd=self.sb.root, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def finish(self, proc):
        out, err = proc.communicate(timeout=60)
        return proc.returncode, out.decode(), err.decode()

    def assertWorkingTarn(self, allow_new):
        """The old or (when allowed) the new executable, whole, runs; returns which."""
        body = read(self.exe)
        self.assertIn(body, (self.old, self.new) if allow_new else (self.old,))
        v = subprocess.run([self.exe, "--version"], capture_output=True, text=True, stdin=subprocess.DEVNULL)
        want = NEXT if body == self.new else CURRENT
        self.assertEqual(v.stdout, f"tarn version {want}\n")
        return want

    def assertNoLeftovers(self):
        self.assertEqual(os.listdir(self.appdir), ["tarn"])
        self.assertEqual(self.temp_files(), [])

    def interrupt_in_install_folder(self, mask, wanted, sig):
        """Sends sig at the first event of mask on a file that wanted(path) accepts."""
        watch = Inotify(self.appdir, mask)
        self.addCleanup(watch.close)
        proc = self.start()
        seen, deadline = False, time.monotonic() + 30
        while not seen and proc.poll() is None and time.monotonic() < deadline:
            seen = any(wanted(os.path.join(self.appdir, name)) for name in watch.names(0.05))
        if seen:
            proc.send_signal(sig)
        return seen, self.finish(proc)

    def test_signal_while_the_install_folder_changes(self):
        def half_written(path):
            try:
                return staged_name(os.path.basename(path)) and os.stat(path).st_size >= self.SIZE // 2
            except FileNotFoundError:
                return False

        staged = lambda path: staged_name(os.path.basename(path))  # noqa: E731
        is_tarn = lambda path: os.path.basename(path) == "tarn"  # noqa: E731
        cases = [
            # (moment, inotify events, on which file, the rename may be done)
            ("the copy appears", Inotify.CREATE, staged, False),
            ("the copy is half written", Inotify.MODIFY, half_written, False),
            ("the copy gets its mode", Inotify.ATTRIB, staged, False),
            ("the copy is complete and on trial", Inotify.CLOSE_WRITE, staged, False),
            ("the new executable is renamed into place", Inotify.MOVED_TO, is_tarn, True),
        ]
        for moment, mask, wanted, renamed in cases:
            for sig in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(moment, signal=sig.name):
                    with open(self.exe, "wb") as f:
                        f.write(self.old)
                    sent, (code, out, err) = self.interrupt_in_install_folder(mask, wanted, sig)
                    self.assertTrue(sent, f"no such moment seen: {code} {out} {err}")
                    if renamed:
                        self.assertIn(code, (0, -sig), err)
                        self.assertEqual(self.assertWorkingTarn(allow_new=True), NEXT)
                    else:
                        self.assertEqual(code, -sig, f"the signal came too late to test anything: {out} {err}")
                        self.assertWorkingTarn(allow_new=False)
                    self.assertNoLeftovers()

    def wait_for_download(self, proc, at_least):
        deadline = time.monotonic() + 30
        while proc.poll() is None and time.monotonic() < deadline:
            for name in os.listdir(self.sb.tmp):
                if name.startswith("tarn-update-"):
                    try:
                        if os.stat(os.path.join(self.sb.tmp, name)).st_size >= at_least:
                            return True
                    except FileNotFoundError:
                        pass
            time.sleep(0.005)
        return False

    def test_signal_during_a_large_download(self):
        self.serve(pace=(128 << 10, 0.02))
        cases = [
            # (bytes on disk, signal)
            (0, signal.SIGINT),
            (self.SIZE // 4, signal.SIGINT),
            (self.SIZE * 3 // 4, signal.SIGINT),
            (self.SIZE // 2, signal.SIGTERM),
            (self.SIZE // 2, signal.SIGHUP),
        ]
        for at_least, sig in cases:
            with self.subTest(at_least=at_least, signal=sig.name):
                proc = self.start()
                self.assertTrue(self.wait_for_download(proc, at_least), "the download never got that far")
                proc.send_signal(sig)
                code, out, err = self.finish(proc)
                self.assertEqual(code, -sig, err)
                self.assertWorkingTarn(allow_new=False)
                self.assertNoLeftovers()

    def test_the_next_update_removes_what_sigkill_left(self):
        kills = [
            ("during the download", lambda proc: self.wait_for_download(proc, self.SIZE // 2)),
            ("during the trial run", None),
        ]
        for moment, wait in kills:
            with self.subTest(moment):
                with open(self.exe, "wb") as f:
                    f.write(self.old)
                if wait:
                    self.serve(pace=(128 << 10, 0.02))
                    proc = self.start()
                    self.assertTrue(wait(proc))
                    proc.kill()
                    self.finish(proc)
                else:
                    self.serve()
                    sent, _ = self.interrupt_in_install_folder(
                        Inotify.CLOSE_WRITE, lambda path: staged_name(os.path.basename(path)), signal.SIGKILL)
                    self.assertTrue(sent)
                    self.assertTrue([n for n in os.listdir(self.appdir) if staged_name(n)])
                self.assertWorkingTarn(allow_new=False)
                self.assertTrue(self.temp_files(), "SIGKILL leaves the download behind")

                self.serve()
                code, out, err = self.finish(self.start())
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(self.assertWorkingTarn(allow_new=True), NEXT)
                self.assertNoLeftovers()

    def test_files_of_other_updates_and_other_names_stay(self):
        def make(directory, name, marked=False, owner=None):
            path = os.path.join(directory, name)
            with open(path, "wb") as f:
                f.write(b"partial")
            if owner is not None:
                os.chown(path, owner, owner)
            if marked:
                f = open(path, "rb")
                self.addCleanup(f.close)
                fcntl.flock(f, fcntl.LOCK_SH)
            return name

        tmp, app = self.sb.tmp, self.appdir
        stay_tmp = [make(tmp, "tarn-update-1111", marked=True), make(tmp, "tarn-update-notes"),
                    make(tmp, "tarn-update-"), make(tmp, "other-2222")]
        stay_app = ["tarn", make(app, ".tarn.tmp-3333", marked=True), make(app, ".tarn.tmp-x4"),
                    make(app, ".other.tmp-5555")]
        gone = [make(tmp, "tarn-update-6666"), make(app, ".tarn.tmp-7777")]
        if os.geteuid() == 0:
            stay_tmp.append(make(tmp, "tarn-update-8888", owner=NOBODY))
        code, out, err = self.finish(self.start())
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(sorted(os.listdir(tmp)), sorted(stay_tmp))
        self.assertEqual(sorted(os.listdir(app)), sorted(stay_app))
        self.assertFalse(set(gone) & (set(os.listdir(tmp)) | set(os.listdir(app))))
        self.assertEqual(read(self.exe), self.new)


if __name__ == "__main__":
    if not os.path.exists(TEST_BIN):
        sys.exit(f"test binary not found at {TEST_BIN}; build first")
    unittest.main(verbosity=1)
