#!/usr/bin/env python3
"""The real-server mode of scripts/bench-vault.sh: tarn on each transport
against an OpenBao dev server, behind a network delay and without one, beside
the limit.

The delayed server sits behind DELAY ms each way: behind a proxy on loopback
that holds every chunk of data DELAY ms in each direction, or, with
BENCH_NETEM=1 (root, a kernel with sch_netem), in a network namespace joined
to ours by a veth pair whose two ends delay every packet with netem (then
without the undelayed column). Each command runs in a throwaway HOME: once
with the request trace (the reference output, and the requests the HTTP
transport made), then per link and round on the client transport
(TARN_VAULT_TRANSPORT=client) and the HTTP transport, and the limit: the
same requests replayed over one keep-alive connection with 8 in flight
(scripts/bench_replay.py). Prints per command the client runs, the wall
times, the HTTP transport's ratio to the limit, its CPU time, and whether
every output equals the reference (times, generations and versions masked);
exits 1 when one does not. Not a test: the figures depend on the machine.

  scripts/bench_vault_real.py TARN [RUNS]     (BENCH_DELAY_MS, default 20)
"""
import asyncio
import os
import resource
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
import real_vault  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_replay  # noqa: E402

DELAY_MS = int(os.environ.get("BENCH_DELAY_MS", "20"))
ROOT = "secret/tarn-cli/git"


bench_failed = False


def sh(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True)


class DelayProxy:
    """A TCP proxy on 127.0.0.1 that delivers every chunk DELAY ms after it came, in order, both ways."""

    def __init__(self, target_port):
        self.target_port = target_port
        self.loop = asyncio.new_event_loop()
        ready = threading.Event()
        self.port = None

        async def pump(reader, writer):
            queue = asyncio.Queue()

            async def deliver():
                while True:
                    due, data = await queue.get()
                    wait = due - self.loop.time()
                    if wait > 0:
                        await asyncio.sleep(wait)
                    if data is None:
                        writer.close()
                        return
                    writer.write(data)
                    await writer.drain()

            task = asyncio.ensure_future(deliver())
            try:
                while True:
                    data = await reader.read(65536)
                    await queue.put((self.loop.time() + DELAY_MS / 1000, data or None))
                    if not data:
                        break
            except OSError:
                await queue.put((self.loop.time(), None))
            try:
                await task
            except OSError:
                pass

        async def handle(client_reader, client_writer):
            try:
                server_reader, server_writer = await asyncio.open_connection("127.0.0.1", self.target_port)
            except OSError:
                client_writer.close()
                return
            await asyncio.gather(pump(client_reader, server_writer), pump(server_reader, client_writer))

        async def start():
            server = await asyncio.start_server(handle, "127.0.0.1", 0)
            self.port = server.sockets[0].getsockname()[1]
            ready.set()
            await server.serve_forever()

        self.thread = threading.Thread(target=lambda: self.loop.run_until_complete(start()), daemon=True)
        self.thread.start()
        ready.wait()


class NetemLink:
    """A namespace joined by a veth pair, each end delaying every packet DELAY ms."""

    def __init__(self):
        tag = str(os.getpid())
        self.ns = "tarn-bench-" + tag
        self.host_if, self.ns_if = "tbh" + tag, "tbn" + tag
        self.host_ip, self.ns_ip = "10.213.0.1", "10.213.0.2"
        sh("ip", "netns", "add", self.ns)
        try:
            sh("ip", "link", "add", self.host_if, "type", "veth", "peer", "name", self.ns_if)
            sh("ip", "link", "set", self.ns_if, "netns", self.ns)
            sh("ip", "addr", "add", self.host_ip + "/30", "dev", self.host_if)
            sh("ip", "link", "set", self.host_if, "up")
            self.in_ns("ip", "addr", "add", self.ns_ip + "/30", "dev", self.ns_if)
            self.in_ns("ip", "link", "set", self.ns_if, "up")
            self.in_ns("ip", "link", "set", "lo", "up")
            sh("tc", "qdisc", "add", "dev", self.host_if, "root", "netem", "delay", f"{DELAY_MS}ms")
            self.in_ns("tc", "qdisc", "add", "dev", self.ns_if, "root", "netem", "delay", f"{DELAY_MS}ms")
        except subprocess.CalledProcessError:
            self.close()
            raise

    def in_ns(self, *args):
        return sh("ip", "netns", "exec", self.ns, *args)

    def close(self):
        sh("ip", "link", "del", self.host_if, check=False)
        sh("ip", "netns", "del", self.ns, check=False)


def start_server(bao, link):
    """A dev server: inside the namespace when there is a link, else on loopback."""
    if link is None:
        return real_vault.RealVault(bao)
    # The namespace's own listener; the fixture's set-up then runs through the delay.
    wrapper = os.path.join(tempfile.mkdtemp(prefix="tarn-bench-ns-"), "bao-in-ns")
    with open(wrapper, "w") as f:
        f.write(f"#!/bin/sh\nexec ip netns exec {link.ns} {bao} \"$@\"\n")
    os.chmod(wrapper, 0o755)
    orig_free_port = real_vault.free_port
    real_vault.free_port = lambda: 8200
    try:
        vault = real_vault.RealVault.__new__(real_vault.RealVault)
        vault.bao_bin = bao
        vault.dir = tempfile.mkdtemp(prefix="tarn-bao-")
        vault.root_token = "root-" + os.urandom(8).hex()
        vault.tokens = {}
        vault.log = os.path.join(vault.dir, "server.log")
        with open(vault.log, "w") as log:
            vault.proc = subprocess.Popen(
                [wrapper, "server", "-dev", "-dev-no-store-token", f"-dev-root-token-id={vault.root_token}",
                 f"-dev-listen-address={link.ns_ip}:8200"], stdin=subprocess.DEVNULL, stdout=log,
                stderr=subprocess.STDOUT, cwd=vault.dir, env=real_vault.clean_env({"HOME": vault.dir}),
                start_new_session=True)
        vault.addr = f"http://{link.ns_ip}:8200"
        deadline = time.monotonic() + 60
        while vault.bao("status", check=False).returncode != 0:
            if vault.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("bao server did not start in the namespace:\n" + vault.read_log())
            time.sleep(0.1)
        vault._configure()
        return vault
    finally:
        real_vault.free_port = orig_free_port


def main():
    tarn = os.path.realpath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    bao = real_vault.bao_path()
    if not bao:
        sys.exit("bench-vault: no bao executable; run scripts/install-deps.sh")
    global bench_failed
    work = tempfile.mkdtemp(prefix="tarn-bench-real-")
    link = proxy = vault = None
    try:
        how = None
        if os.environ.get("BENCH_NETEM") and os.geteuid() == 0 and shutil.which("ip") and shutil.which("tc"):
            try:
                link = NetemLink()
                how = f"netem {DELAY_MS} ms each way on a veth pair into a network namespace"
            except subprocess.CalledProcessError as e:
                how = None
                reason = (e.stderr or "").strip().splitlines()[-1:] or ["?"]
                print(f"bench-vault: netem cannot be used here ({reason[0]}); delaying on loopback instead")
        vault = start_server(bao, link)
        if link is None:
            # The server on loopback, the delay in a proxy before it.
            proxy = DelayProxy(int(vault.addr.rsplit(":", 1)[1]))
            delayed_addr = f"http://127.0.0.1:{proxy.port}"
            how = f"a proxy on loopback holding each chunk {DELAY_MS} ms each way"
        else:
            delayed_addr = vault.addr
        # The reference runs reach the server without delay where they can.
        direct_addr = vault.addr if link is None else None
        run_bench(tarn, vault, work, how, delayed_addr, direct_addr, rounds)
        if bench_failed:
            print(f"outputs that differ are kept in {work}/out", file=sys.stderr)
    finally:
        if vault:
            vault.stop()
        if link:
            link.close()
        if not os.environ.get("BENCH_KEEP") and not bench_failed:
            shutil.rmtree(work, ignore_errors=True)


def run_bench(tarn, vault, work, how, delayed_addr, direct_addr, rounds):
    home, bindir, tmp, out = (os.path.join(work, d) for d in ("home", "bin", "tmp", "out"))
    for d in (home, bindir, tmp, out):
        os.makedirs(d)
    count = os.path.join(work, "runs")
    client = os.path.join(bindir, "vault")
    with open(client, "w") as f:
        # Counts the client runs, then is the client.
        f.write(f"#!/bin/sh\necho >>{count}\nexec {vault.bao_bin} \"$@\"\n")
    os.chmod(client, 0o755)
    for program in ("git", "ssh", "ssh-keygen", "sh", "env"):
        os.symlink(shutil.which(program), os.path.join(bindir, program))
    with open(os.path.join(home, ".vault-token"), "w") as f:
        f.write(vault.tokens["full"])
    base_env = {"HOME": home, "PATH": bindir, "TMPDIR": tmp, "GIT_CONFIG_NOSYSTEM": "1", "LANG": "C.UTF-8"}

    def seed_profile(i):
        vault.put(f"{ROOT}/p{i:02d}/github", {"user_name": f"user{i}", "gh_username": f"acct{i}",
                                             "ssh_host": f"gh{i}", "ssh_private_key": f"KEY{i}\n",
                                             "ssh_public_key": f"ssh-ed25519 AAAA{i}\n"})
        vault.put(f"{ROOT}/p{i:02d}/gitlab", {"user_name": f"lab{i}"})

    for i in range(20):
        seed_profile(i)
    ssh_dir = os.path.join(home, ".ssh")
    os.makedirs(ssh_dir, mode=0o700)
    subprocess.run(["git", "config", "--global", "user.name", "Bench User"], env=base_env | {"PATH": os.environ["PATH"]},
                   check=True)
    subprocess.run(["git", "config", "--global", "user.email", "bench@example.com"],
                   env=base_env | {"PATH": os.environ["PATH"]}, check=True)
    lines = []
    for i in range(30):
        lines.append(f"Host host{i:02d}\n  HostName host{i:02d}.example.com\n  User git\n")
        if i % 3 == 0:
            key = os.path.join(ssh_dir, f"key{i // 3:02d}")
            lines.append(f"  IdentityFile ~/.ssh/key{i // 3:02d}\n")
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", f"key{i}", "-f", key],
                           check=True, stdin=subprocess.DEVNULL)
    with open(os.path.join(ssh_dir, "config"), "w") as f:
        f.write("".join(lines))
    ssh_config = "".join(lines)

    def mask(text):
        text = re.sub(r"\d{8}T\d{6}Z-[0-9a-f]{8}", "GENERATION", text)
        text = re.sub(r"undo/\d{8}T\d{6}Z(-\d+)?", "undo/TIME", text)
        text = re.sub(r"(?m)^(created_time|version) .*$", r"\1 X", text)
        return text

    def once(args, stdin, addr, transport, before, trace=False):
        before()
        env = dict(base_env, VAULT_ADDR=addr, TARN_VAULT_TRANSPORT=transport)
        if trace:
            env["TARN_DEBUG"] = "1"
        if os.path.exists(count):
            os.remove(count)
        used = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.monotonic()
        r = subprocess.run([tarn, *args], input=stdin, capture_output=True, text=True, env=env, cwd=home)
        took = time.monotonic() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - used.ru_utime) + (after.ru_stime - used.ru_stime)
        runs = 0
        if os.path.exists(count):
            with open(count) as f:
                runs = len(f.readlines())
        err = r.stderr
        requests = []
        if trace:
            kept = []
            for line in err.splitlines(keepends=True):
                m = re.match(r"tarn debug: vault http: (\S+) /v1/(\S+) -> ", line)
                if m:
                    requests.append((m.group(1), m.group(2)))
                else:
                    kept.append(line)
            err = "".join(kept)
        return (r.returncode, mask(r.stdout), mask(err)), took, runs, cpu, requests

    def timeline(args, stdin, addr, before, label):
        """Prints when each request of one run ended, from the run's start."""
        before()
        env = dict(base_env, VAULT_ADDR=addr, TARN_VAULT_TRANSPORT="http", TARN_DEBUG="1")
        start = time.monotonic()
        p = subprocess.Popen([tarn, *args], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True, env=env, cwd=home)
        p.stdin.write(stdin)
        p.stdin.close()
        for line in p.stderr:
            m = re.match(r"tarn debug: vault http: (\S+) /v1/(\S+) -> (\S+) \((\d+) ms\)", line)
            end = (time.monotonic() - start) * 1000
            if m:
                print(f"{label}: {end:6.0f} ms  took {m.group(4):>4}  {m.group(1)} {m.group(2)} -> {m.group(3)}",
                      file=sys.stderr)
            elif line.startswith("tarn debug: "):
                print(f"{label}: {end:6.0f} ms  {line[12:].rstrip()}", file=sys.stderr)
        p.wait()
        print(f"{label}: exit at {(time.monotonic() - start) * 1000:.0f} ms", file=sys.stderr)

    def restore_home():
        with open(os.path.join(ssh_dir, "config"), "w") as f:
            f.write(ssh_config)

    made = []

    def backed_up():
        restore_home()
        if not made:
            vault.wipe(f"{ROOT}/profiles")
            r = subprocess.run([tarn, "git", "backup"], capture_output=True, text=True, cwd=home,
                               env=dict(base_env, VAULT_ADDR=direct_addr or delayed_addr))
            if r.returncode != 0:
                sys.exit("bench-vault: the backup to restore failed:\n" + r.stderr)
            made.append(True)

    def backed_up_once():
        """One backup in place, made just now by another run; no other generation."""
        vault.wipe(f"{ROOT}/profiles")
        r = subprocess.run([tarn, "git", "backup"], capture_output=True, text=True, cwd=home,
                           env=dict(base_env, VAULT_ADDR=direct_addr or delayed_addr))
        if r.returncode != 0:
            sys.exit("bench-vault: the backup to replace failed:\n" + r.stderr)

    nothing = lambda: None  # noqa: E731
    cases = [c for c in [
        ("gh list", ["gh", "list"], "", nothing),
        # Each backup starts where the reference did: no earlier one to retire.
        ("git backup", ["git", "backup"], "", lambda: vault.wipe(f"{ROOT}/profiles")),
        # A backup in the steady state: it replaces the one there and retires
        # the generation that held it.
        ("backup again", ["git", "backup"], "", backed_up_once),
        # Restores the backup made for it, of the home as the setup left it.
        ("git restore", ["git", "restore"], "yes\n", backed_up),
        ("profile set", ["git", "profile", "set", "p00"], "", restore_home),
        ("profile del", ["git", "profile", "delete", "p19"], "yes\n", lambda: seed_profile(19)),
    ] if not os.environ.get("BENCH_ONLY") or c[0] == os.environ["BENCH_ONLY"]]
    links = [("20 ms", delayed_addr)] + ([("no delay", direct_addr)] if direct_addr else [])
    print(f"OpenBao {vault.addr}, {how}; TARN_VAULT_PARALLEL default 8; best of {rounds}")
    print("limit: the same requests replayed over one keep-alive connection, 8 in flight "
          "(scripts/bench_replay.py)\n")
    head = f"{'command':<12} {'runs':>4}"
    for name, _ in links:
        head += f" | {name + ': client':>16} {'http':>8} {'limit':>8} {'http/lim':>8}"
    print(head + " | http CPU | output")
    failed = False
    for label, args, stdin, before in cases:
        reference, _, _, _, requests = once(args, stdin, links[-1][1], "http", before, trace=True)
        if os.environ.get("BENCH_TRACE"):
            # The requests in the order they completed, for reading the schedule.
            timeline(args, stdin, links[0][1], before, label)
        same = True
        line = ""
        runs = 0
        cpu_http = []
        for name, addr in links:
            times = {"client": [], "http": [], "limit": []}
            for _ in range(rounds):
                for transport in ("client", "http"):
                    result, took, n, cpu, _ = once(args, stdin, addr, transport, before)
                    times[transport].append(took)
                    if transport == "client":
                        runs = n
                    else:
                        cpu_http.append(cpu)
                    if result[0] != reference[0] or result[1] != reference[1]:
                        same = False
                        with open(os.path.join(out, f"{label.replace(' ', '-')}.{transport}"), "w") as f:
                            f.write(f"reference: {reference!r}\n{transport}: {result!r}\n")
                before()
                times["limit"].append(bench_replay.replay(addr, vault.tokens["full"], requests, 8))
            c, h, lim = (min(times[k]) for k in ("client", "http", "limit"))
            line += f" | {c:>14.3f} s {h:>6.3f} s {lim:>6.3f} s {h / lim:>7.1f}x"
        before()
        print(f"{label:<12} {runs:>4}{line} | {min(cpu_http) * 1000:>5.0f} ms | {'identical' if same else 'DIFFERS'}")
        if not same:
            failed = True
    global bench_failed
    bench_failed = failed


if __name__ == "__main__":
    main()
    sys.exit(1 if bench_failed else 0)
