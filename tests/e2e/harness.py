"""End-to-end test harness: runs the built tarn binary as a user would.

Each Sandbox has a throwaway HOME, a PATH made only of the stand-ins and the
real programs a test allows, a vault stand-in state directory, and helpers to
fill and inspect that state. Tests compare exact stdout, stderr and exit status.
"""
import fcntl
import json
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import time
import unittest

SOURCE_DIR = os.environ.get("TARN_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD_DIR = os.environ.get("TARN_BUILD_DIR") or os.path.join(SOURCE_DIR, "build")
TARN = os.environ.get("TARN_BIN") or os.path.join(BUILD_DIR, "tarn")
STANDINS = os.path.join(SOURCE_DIR, "tests", "standins")

# Real programs put on PATH by default (when the machine has them).
DEFAULT_REAL_PROGRAMS = ["git", "ssh", "ssh-keygen", "kubectl", "sh", "bash", "env", "cat", "ls", "rm", "mkdir",
                         "chmod", "mv", "cp", "uname", "id", "true", "false", "sleep"]


class Result:
    def __init__(self, proc):
        self.code = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr

    def __repr__(self):
        return f"Result(code={self.code}, out={self.out!r}, err={self.err!r})"


class Sandbox:
    def __init__(self, standins=("vault", "gh", "ssh"), real=DEFAULT_REAL_PROGRAMS):
        self.root = tempfile.mkdtemp(prefix="tarn-e2e-")
        self.home = os.path.join(self.root, "home")
        self.bin = os.path.join(self.root, "bin")
        self.vault_state = os.path.join(self.root, "vault-state")
        self.gh_state = os.path.join(self.root, "gh-state")
        self.ssh_state = os.path.join(self.root, "ssh-state")
        self.tmp = os.path.join(self.root, "tmp")
        for d in (self.home, self.bin, self.vault_state, self.gh_state, self.ssh_state, self.tmp):
            os.makedirs(d)
        # Stand-ins start with python3 through env, so python3 must be on PATH.
        self.link("python3", sys.executable)
        for name in standins:
            self.link(name, os.path.join(STANDINS, name))
        # The vault stand-in proves the path through the client program; tarn's own
        # HTTP transport is proved against the real server.
        self.vault_standin = "vault" in standins
        for name in real:
            path = shutil.which(name)
            if path:
                self.link(name, path)

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    # PATH control -------------------------------------------------------
    def link(self, name, target):
        dest = os.path.join(self.bin, name)
        if os.path.lexists(dest):
            os.remove(dest)
        os.symlink(target, dest)

    def hide(self, name):
        dest = os.path.join(self.bin, name)
        if os.path.lexists(dest):
            os.remove(dest)

    def has(self, name):
        return os.path.lexists(os.path.join(self.bin, name))

    # Running tarn -------------------------------------------------------
    def env(self, lang="en_US.UTF-8", extra=None, unset=()):
        env = {
            "HOME": self.home,
            "PATH": self.bin,
            "TMPDIR": self.tmp,
            "VAULT_STANDIN_DIR": self.vault_state,
            "GH_STANDIN_DIR": self.gh_state,
            "SSH_STANDIN_DIR": self.ssh_state,
            "GIT_CONFIG_NOSYSTEM": "1",
        }
        if self.vault_standin:
            env["TARN_VAULT_TRANSPORT"] = "client"
        # A sanitizer build's settings reach tarn as the runner gave them.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        if lang is not None:
            env["LANG"] = lang
        if extra:
            env.update(extra)
        for k in unset:
            env.pop(k, None)
        return env

    def run(self, *args, stdin=None, lang="en_US.UTF-8", env=None, unset=(), timeout=120, cwd=None, user=None):
        """Runs tarn with args. stdin: None for the null device, or text.
        user: a uid to run as (through setpriv, which needs root)."""
        cmd = [TARN, *args]
        if user is not None:
            cmd = [shutil.which("setpriv"), f"--reuid={user}", f"--regid={user}", "--clear-groups", *cmd]
        proc = subprocess.run(
            cmd,
            input=stdin.encode() if isinstance(stdin, str) else stdin,
            stdin=subprocess.DEVNULL if stdin is None else None,
            capture_output=True,
            env=self.env(lang=lang, extra=env, unset=unset),
            timeout=timeout,
            cwd=cwd or self.home,
        )
        proc.stdout = proc.stdout.decode("utf-8", "surrogateescape")
        proc.stderr = proc.stderr.decode("utf-8", "surrogateescape")
        return Result(proc)

    def git(self, *args):
        """Runs the real git with the sandbox's HOME; returns stdout."""
        return subprocess.run(["git", *args], capture_output=True, text=True,
                              env=self.env(extra={"PATH": os.environ.get("PATH", "/usr/bin:/bin")})).stdout

    # Files in HOME --------------------------------------------------------
    def path(self, *parts):
        return os.path.join(self.home, *parts)

    def give_to(self, uid):
        """Makes the whole sandbox uid's, so tarn run as uid works in it. The
        stand-ins then start with the system's python3: the runner's own may
        live where uid cannot reach it."""
        if os.path.exists("/usr/bin/python3"):
            self.link("python3", "/usr/bin/python3")
        for root, dirs, files in os.walk(self.root):
            for n in [root] + [os.path.join(root, d) for d in dirs] + [os.path.join(root, f) for f in files]:
                os.lchown(n, uid, uid)

    def write(self, rel, content, mode=None):
        p = self.path(rel)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "w" if isinstance(content, str) else "wb") as f:
            f.write(content)
        if mode is not None:
            os.chmod(p, mode)
        return p

    def read(self, rel):
        with open(self.path(rel)) as f:
            return f.read()

    def mode(self, rel):
        return os.stat(self.path(rel)).st_mode & 0o7777

    # Vault stand-in state ---------------------------------------------------
    def vault_login(self, valid=True):
        token = os.path.join(self.vault_state, "token")
        if valid:
            open(token, "w").close()
        elif os.path.exists(token):
            os.remove(token)

    def vault_seed(self, path, fields):
        kv = self.vault_kv()
        kv[path] = fields
        with open(os.path.join(self.vault_state, "kv.json"), "w") as f:
            json.dump(kv, f)

    def vault_kv(self):
        p = os.path.join(self.vault_state, "kv.json")
        if not os.path.exists(p):
            return {}
        with open(p) as f:
            return json.load(f)

    def vault_fail(self, rules):
        with open(os.path.join(self.vault_state, "fail.json"), "w") as f:
            json.dump(rules, f)

    def vault_meet(self, rules):
        """Makes the calls the rules match wait for each other (see the stand-in); a fresh meeting."""
        met = os.path.join(self.vault_state, "met")
        if os.path.exists(met):
            os.remove(met)
        with open(os.path.join(self.vault_state, "meet.json"), "w") as f:
            json.dump(rules, f)

    # Stand-in call logs ------------------------------------------------------
    def _standin_log_path(self, standin):
        state = {"vault": self.vault_state, "gh": self.gh_state, "ssh": self.ssh_state}[standin]
        return os.path.join(state, "log.jsonl")

    def standin_log(self, standin):
        """The calls the stand-in ("vault", "gh" or "ssh") has logged, oldest first."""
        p = self._standin_log_path(standin)
        if not os.path.exists(p):
            return []
        with open(p) as f:
            return [json.loads(line) for line in f if line.strip()]

    def clear_standin_log(self, standin):
        p = self._standin_log_path(standin)
        if os.path.exists(p):
            os.remove(p)

    # Fields the vault stand-in adds for tests of timing: which process made the
    # call, when it started and ended, how many other calls were under way when
    # it began, whether it saw a meeting of calls, and the delay it was told to make.
    TIMING_FIELDS = ("pid", "start", "end", "peers", "met", "delay")

    # tarn asks the mount's KV version once per command, as the real client
    # does before each of its kv calls; that look-up is left out of the calls
    # a test compares unless it asks for it.
    MOUNT_LOOKUP = ["read", "-format=json"]

    @classmethod
    def is_mount_lookup(cls, entry):
        args = entry["args"]
        return args[:2] == cls.MOUNT_LOOKUP and len(args) == 3 and args[2].startswith("sys/internal/ui/mounts/")

    def vault_log(self, timing=False, mounts=False):
        """The vault calls, without the timing fields unless asked for, and
        without the look-ups of the mount unless asked for."""
        log = [e for e in self.standin_log("vault") if mounts or not self.is_mount_lookup(e)]
        if timing:
            return log
        return [{k: v for k, v in e.items() if k not in self.TIMING_FIELDS} for e in log]

    def vault_calls(self):
        return [e["args"] for e in self.vault_log()]


def run_on_terminal(cmd, env, cwd, timeout=60):
    """Runs cmd with its stdout on a pseudo-terminal (stderr and stdin on the
    null device); returns the exit status and what reached the terminal,
    with the terminal's CR LF read as LF."""
    primary, secondary = pty.openpty()
    proc = subprocess.Popen(cmd, stdout=secondary, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, env=env,
                            cwd=cwd)
    os.close(secondary)
    out = b""
    try:
        while True:
            ready, _, _ = select.select([primary], [], [], timeout)
            if not ready:
                break
            try:
                chunk = os.read(primary, 65536)
            except OSError:  # EIO once the program has closed its side
                break
            if not chunk:
                break
            out += chunk
        code = proc.wait(timeout=timeout)
    finally:
        os.close(primary)
    return code, out.decode("utf-8", "surrogateescape").replace("\r\n", "\n")


def type_at_hidden_prompt(args, env, cwd, prompt, typed, timeout=60):
    """Runs tarn with args on a pseudo-terminal that is its controlling terminal, waits for `prompt`
    with echo turned off, types `typed` and a line end, and reads until tarn ends. Returns the exit
    status, stderr, and every byte that reached the terminal."""
    primary, secondary = pty.openpty()

    def controlling_tty():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    proc = subprocess.Popen([TARN, *args], stdin=secondary, stdout=secondary, stderr=subprocess.PIPE, env=env,
                            cwd=cwd, preexec_fn=controlling_tty)
    seen = b""
    deadline = time.monotonic() + timeout
    while (prompt.encode() not in seen or termios.tcgetattr(secondary)[3] & termios.ECHO) \
            and time.monotonic() < deadline:
        if select.select([primary], [], [], 0.05)[0]:
            seen += os.read(primary, 4096)
    os.write(primary, (typed + "\n").encode())
    while proc.poll() is None and time.monotonic() < deadline:
        if select.select([primary], [], [], 0.1)[0]:
            try:
                seen += os.read(primary, 4096)
            except OSError:
                break
    proc.wait(timeout=30)
    err = proc.stderr.read().decode()
    proc.stderr.close()
    os.close(secondary)
    os.close(primary)
    return proc.returncode, err, seen


def wait_until_open(proc, path, seconds=60):
    """Waits until the running process proc holds path open (seen in /proc): True, or False when proc
    ended or seconds passed first."""
    fds = f"/proc/{proc.pid}/fd"
    deadline = time.monotonic() + seconds
    while proc.poll() is None and time.monotonic() < deadline:
        try:
            for fd in os.listdir(fds):
                try:
                    if os.readlink(os.path.join(fds, fd)) == path:
                        return True
                except OSError:
                    pass
        except OSError:
            pass
        time.sleep(0.01)
    return False


class TarnTestCase(unittest.TestCase):
    """Gives each test a fresh sandbox as self.sb."""
    maxDiff = None

    def setUp(self):
        self.sb = Sandbox()
        self.addCleanup(self.sb.close)

    # The last line of a command that saved what it replaces.
    UNDO_LINE = re.compile(r"Previous state saved in ~/\.tarn/undo/(\d{8}T\d{6}Z(?:-\d+)?) "
                           r"\(put it back with 'tarn git undo'\)\n\Z")

    def assertSavedUndo(self, result, out, err="", code=0):
        """out, then the undo line as the last line; returns the set's folder."""
        match = self.UNDO_LINE.search(result.out)
        self.assertIsNotNone(match, f"no undo line in {result!r}")
        self.assertEqual(result.out[:match.start()], out, f"stdout of {result!r}")
        self.assertRun(result, err=err, code=code)
        return self.sb.path(".tarn", "undo", match.group(1))

    def assertRun(self, result, out=None, err=None, code=0):
        """Exact comparison of whatever is given; code always checked."""
        if out is not None:
            self.assertEqual(result.out, out, f"stdout of {result!r}")
        if err is not None:
            self.assertEqual(result.err, err, f"stderr of {result!r}")
        self.assertEqual(result.code, code, f"exit status of {result!r}")


def without_leak_check(env):
    """env for a program run under strace: a sanitizer build's leak checker
    cannot attach to a traced process and stops with a fatal error, so it is
    turned off there."""
    env = dict(env)
    opts = env.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = (opts + ":" if opts else "") + "detect_leaks=0"
    return env


def main():
    if not os.path.exists(TARN):
        sys.exit(f"tarn binary not found at {TARN}; build first")
    unittest.main(verbosity=1)
