"""A real OpenSSH server for end-to-end tests, on a free port of 127.0.0.1.

The server trusts the vault stand-in's certificate authority (TrustedUserCAKeys)
and nothing else: no authorized keys, no passwords. Every connection logs in as
"ec2-user", which no test machine has, so both the server and the client run
with nss_wrapper and an account list of their own:

  ec2-user      the running user's uid and gid, with a home and /bin/sh of
                the test (as root, the server lets it in with PermitRootLogin)
  the running   the same entry as on the machine, but with a home of the test
  user          (ssh reads ~/.ssh/config and known_hosts from the account's
                home, not from $HOME): the host alias, the port and the known
                hosts never touch the real home

The server runs as the running user: as root it needs the privilege
separation folder /run/sshd, which is made when missing.
"""
import os
import pwd
import socket
import subprocess
import time

SSHD = "/usr/sbin/sshd"
NSS_WRAPPER_PATHS = ["/usr/lib/x86_64-linux-gnu/libnss_wrapper.so", "/usr/lib/aarch64-linux-gnu/libnss_wrapper.so",
                     "/usr/lib/libnss_wrapper.so"]
ALIAS = "tarn-test-server"


def available():
    """None when a real server can run here, else what is missing."""
    if not os.path.exists(SSHD):
        return f"{SSHD} is missing (openssh-server)"
    if not nss_wrapper():
        return "nss_wrapper is missing (libnss-wrapper)"
    return None


def nss_wrapper():
    return next((p for p in NSS_WRAPPER_PATHS if os.path.exists(p)), None)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class RealSshd:
    def __init__(self, root, ca_pub, client_home=None, client_config=True):
        """root: a folder of the test; ca_pub: the certificate authority the server trusts.
        client_home: the running user's home in the account list (default: a folder of
        its own); client_config: whether to write its ~/.ssh/config with the host alias."""
        self.dir = os.path.join(root, "sshd")
        self.client_home = client_home or os.path.join(root, "ssh-user")
        self.remote_home = os.path.join(self.dir, "ec2-user")
        for d in (self.dir, self.remote_home, os.path.join(self.client_home, ".ssh")):
            os.makedirs(d, mode=0o700, exist_ok=True)
        self.port = free_port()
        self.log = os.path.join(self.dir, "sshd.log")
        host_key = os.path.join(self.dir, "host_ed25519")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", host_key], check=True,
                       stdin=subprocess.DEVNULL)
        me = pwd.getpwuid(os.getuid())
        self.passwd = os.path.join(self.dir, "passwd")
        with open("/etc/passwd") as f:
            lines = [line.rstrip("\n") for line in f if line.strip() and not line.startswith("ec2-user:")]
        client = f"{me.pw_name}:x:{me.pw_uid}:{me.pw_gid}:{me.pw_gecos}:{self.client_home}:{me.pw_shell}"
        # The running user's entry first: it may come from a directory service, not /etc/passwd.
        lines = [client] + [line for line in lines if line.split(":")[0] != me.pw_name]
        lines.append(f"ec2-user:x:{me.pw_uid}:{me.pw_gid}:test account:{self.remote_home}:/bin/sh")
        with open(self.passwd, "w") as f:
            f.write("\n".join(lines) + "\n")
        config = os.path.join(self.dir, "sshd_config")
        with open(config, "w") as f:
            f.write(f"Port {self.port}\nListenAddress 127.0.0.1\nHostKey {host_key}\nPidFile none\n"
                    "UsePAM no\nStrictModes no\nPermitRootLogin yes\nPubkeyAuthentication yes\n"
                    "PasswordAuthentication no\nKbdInteractiveAuthentication no\nAuthorizedKeysFile none\n"
                    f"TrustedUserCAKeys {ca_pub}\nExposeAuthInfo yes\nLogLevel VERBOSE\n"
                    # scp and sftp speak SFTP.
                    "Subsystem sftp internal-sftp\n")
        if client_config:
            self.write_client_config()
        if os.geteuid() == 0:
            os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
        self.logfile = open(self.log, "w")
        self.proc = subprocess.Popen([SSHD, "-D", "-e", "-f", config], stdin=subprocess.DEVNULL,
                                     stdout=self.logfile, stderr=subprocess.STDOUT, env={**os.environ, **self.env()})
        deadline = time.monotonic() + 60  # a bound, not an expected time: a loaded machine may be slow to start it
        while f"port {self.port}." not in self.read_log():
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("sshd did not start:\n" + self.read_log())
            time.sleep(0.05)

    def write_client_config(self):
        with open(os.path.join(self.client_home, ".ssh", "config"), "w") as f:
            f.write(f"Host {ALIAS}\n  HostName 127.0.0.1\n  Port {self.port}\n  BatchMode yes\n"
                    "  IdentityAgent none\n  LogLevel ERROR\n")

    def env(self):
        """The environment that gives a program the test's account list."""
        # The preloaded library comes ahead of a sanitizer runtime, which
        # must then be told not to refuse to start.
        asan = os.environ.get("ASAN_OPTIONS", "")
        return {"LD_PRELOAD": nss_wrapper(), "NSS_WRAPPER_PASSWD": self.passwd, "NSS_WRAPPER_GROUP": "/etc/group",
                "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0"}

    def read_log(self):
        with open(self.log) as f:
            return f.read()

    def accepted(self):
        """The server's lines that record a login as ec2-user."""
        return [line for line in self.read_log().splitlines() if "Accepted publickey for ec2-user" in line]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.logfile.close()
