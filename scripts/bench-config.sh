#!/usr/bin/env bash
# Configuration-file benchmark: how long `tarn ssh <unknown server>` takes
# with 20,000 and with 200,000 servers in ~/.tarn/config.yaml. The command
# reads the whole file, finds no such server and lists the known ones; it runs
# no other program (PATH is empty) and contacts nothing.
#
# Goals (exit status 1 when one is missed):
#   - 200,000 servers cost at most 10x what 20,000 cost (no quadratic step)
#   - 200,000 servers take under 0.5 s (median)
#
# Usage: scripts/bench-config.sh [build-dir]   (default: build)
# Environment: BENCH_RUNS (runs per size, default 7).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build}
runs=${BENCH_RUNS:-7}
tarn="$build_dir/tarn"
[ -x "$tarn" ] || { echo "bench-config: $tarn not found; build first (scripts/build.sh)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$tarn" "$work" "$runs" <<'PYEOF'
import os, statistics, subprocess, sys, time

tarn, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
empty_path = os.path.join(work, "no-programs")
os.makedirs(empty_path)

def median_seconds(count):
    home = os.path.join(work, f"home-{count}")
    os.makedirs(os.path.join(home, ".tarn"), mode=0o700)
    with open(os.path.join(home, ".tarn", "config.yaml"), "w") as f:
        f.write('vault_addr: "https://vault.example:8200"\nservers:\n')
        for i in range(count):
            f.write(f'  "server-{i:06d}": "10.{i >> 16 & 255}.{i >> 8 & 255}.{i & 255}"\n')
    env = {"HOME": home, "PATH": empty_path, "LANG": "C"}
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        r = subprocess.run([tarn, "ssh", "nosuch"], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        times.append(time.perf_counter() - start)
        # It must fail for the right reason, having read every server.
        if r.returncode != 1 or not r.stderr.startswith(b"Unknown server: nosuch\nAvailable servers:\n"):
            sys.exit(f"bench-config: unexpected result with {count} servers: {r.returncode} {r.stderr[:200]!r}")
        listed = r.stderr.count(b"\n  server-")
        if listed != count:
            sys.exit(f"bench-config: {listed} servers listed, {count} configured")
    return statistics.median(times)

small, large = median_seconds(20000), median_seconds(200000)
ratio = large / small
ok_ratio, ok_time = ratio <= 10, large < 0.5
print(f"tarn ssh nosuch, 20,000 servers:  {small * 1000:8.1f} ms (median of {runs})")
print(f"tarn ssh nosuch, 200,000 servers: {large * 1000:8.1f} ms (goal < 500 ms): {'ok' if ok_time else 'MISSED'}")
print(f"ratio 200,000 / 20,000 = {ratio:.2f}x (goal <= 10x): {'ok' if ok_ratio else 'MISSED'}")
sys.exit(0 if ok_ratio and ok_time else 1)
PYEOF
