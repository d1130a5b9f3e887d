#!/usr/bin/env bash
# Start-up benchmark: how quickly tarn answers cheap commands, next to two
# bare C++ programs: hello_baseline, built with tarn's own compiler and linker
# flags (hardening included), and the same source built the default way
# (`g++ -O2`, dynamically linked), and how much memory each touches.
#
# Goals (exit status 1 when one is missed):
#   - median of `tarn --version` within 1.3x the median of hello_baseline
#   - and within 1.3x the median of the default-built hello world
#   - peak resident memory of `tarn --version` under 8 MB
#   - median of `tarn cert ensure` with a valid certificate (what ssh runs
#     before every connection to a configured server) within 1.3x the median
#     of `tarn --version`
#
# Usage: scripts/bench-startup.sh [build-dir]   (default: build)
# Environment: BENCH_RUNS (runs per command, default 200),
#              BENCH_WARMUP (warm-up runs, default 20).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build}
runs=${BENCH_RUNS:-200}
warmup=${BENCH_WARMUP:-20}
max_ratio=1.3
max_rss_kb=8192

tarn="$build_dir/tarn"
hello="$build_dir/hello_baseline"
for f in "$tarn" "$hello"; do
  [ -x "$f" ] || { echo "bench-startup: $f not found; build first (scripts/build.sh)" >&2; exit 2; }
done
command -v hyperfine >/dev/null || { echo "bench-startup: hyperfine is needed (scripts/install-deps.sh)" >&2; exit 2; }
command -v python3 >/dev/null || { echo "bench-startup: python3 is needed" >&2; exit 2; }

command -v g++ >/dev/null || { echo "bench-startup: g++ is needed for the default-built baseline" >&2; exit 2; }

json=$(mktemp)
rss=$(mktemp)
default_dir=$(mktemp -d)
ensure_home=$(mktemp -d)
trap 'rm -f "$json" "$rss"; rm -rf "$default_dir" "$ensure_home"' EXIT
hello_default="$default_dir/hello_default"
g++ -O2 scripts/hello_baseline.cpp -o "$hello_default"

q() { printf "'%s'" "$1"; }

# A home with a key pair and a certificate valid for a day, signed by a CA of
# its own: `tarn cert ensure` there takes its fast path (no Vault run).
mkdir -m 700 "$ensure_home/.ssh"
ssh-keygen -q -t ed25519 -N '' -f "$ensure_home/ca" </dev/null
ssh-keygen -q -t ed25519 -N '' -f "$ensure_home/.ssh/vault-ssh" </dev/null
ssh-keygen -q -s "$ensure_home/ca" -I bench -n ec2-user -V -1m:+1d "$ensure_home/.ssh/vault-ssh.pub" </dev/null
HOME="$ensure_home" "$tarn" cert status >/dev/null ||
  { echo "bench-startup: the benchmark's certificate does not pass tarn cert status" >&2; exit 2; }

# One hyperfine run with every command side by side. `tarn --version` and the
# baseline stand in mirrored order (A B ... B A) so a load that drifts during
# the run weighs on both alike; their two series are pooled before the median.
# -N runs each command without a shell, so the shell's own start-up is not
# counted; the warm-up fills the page cache; the median shrugs off the
# outliers of a busy machine. Every command runs with the home of the
# certificate above; only `tarn cert ensure` reads it.
HOME="$ensure_home" hyperfine -N --warmup "$warmup" --runs "$runs" --style basic --export-json "$json" \
  -n "tarn --version" "$(q "$tarn") --version" \
  -n "hello_baseline" "$(q "$hello")" \
  -n "hello_default" "$(q "$hello_default")" \
  -n "tarn cert ensure" "$(q "$tarn") cert ensure" \
  -n "tarn --help" "$(q "$tarn") --help" \
  -n "tarn git profile --help" "$(q "$tarn") git profile --help" \
  -n "git --version" "git --version" \
  -n "hello_default" "$(q "$hello_default")" \
  -n "tarn cert ensure" "$(q "$tarn") cert ensure" \
  -n "hello_baseline" "$(q "$hello")" \
  -n "tarn --version" "$(q "$tarn") --version" \
  >/dev/null

# Peak resident set size in KiB: the largest of a few runs.
peak_kb() {
  local peak=0 kb
  for _ in 1 2 3 4 5; do
    if [ -x /usr/bin/time ]; then
      /usr/bin/time -f %M -o "$rss" "$@" >/dev/null 2>&1
      kb=$(tail -n 1 "$rss")
    else
      kb=$(python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@")
    fi
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  echo "$peak"
}
tarn_kb=$(peak_kb "$tarn" --version)
hello_kb=$(peak_kb "$hello")
default_kb=$(peak_kb "$hello_default")

libs=$(ldd "$tarn" | grep -v 'linux-vdso' || true)
lib_count=$(printf '%s\n' "$libs" | grep -c . || true)

status=0
python3 - "$json" "$max_ratio" "$tarn_kb" "$hello_kb" "$default_kb" "$max_rss_kb" "$lib_count" <<'EOF' || status=$?
import json, statistics, sys

path, max_ratio, tarn_kb, hello_kb, default_kb, max_kb, lib_count = sys.argv[1:]
max_ratio = float(max_ratio)
tarn_kb, hello_kb, default_kb, max_kb = int(tarn_kb), int(hello_kb), int(default_kb), int(max_kb)
times, cpu = {}, {}
for r in json.load(open(path))["results"]:
    times.setdefault(r["command"], []).extend(r["times"])
    # hyperfine gives CPU time as a mean per run; weigh by runs when pooling.
    cpu.setdefault(r["command"], []).append(((r["user"] + r["system"]), len(r["times"])))

def mean_cpu(name):
    parts = cpu[name]
    return sum(c * n for c, n in parts) / sum(n for _, n in parts)

print(f"{'command':<26}{'median':>10}{'min':>10}{'user+sys':>10}{'runs':>7}")
for name, t in times.items():
    print(f"{name:<26}{statistics.median(t) * 1000:>8.2f}ms{min(t) * 1000:>8.2f}ms"
          f"{mean_cpu(name) * 1000:>8.2f}ms{len(t):>7}")

def ratios(base):
    median = statistics.median(times["tarn --version"]) / statistics.median(times[base])
    # For context only: the fastest runs and the CPU time are the figures least
    # disturbed by other load on the machine.
    fastest = min(times["tarn --version"]) / min(times[base])
    cpu_time = mean_cpu("tarn --version") / mean_cpu(base)
    return median, fastest, cpu_time

print()
ok_time = True
for base, what in (("hello_baseline", "same flags"), ("hello_default", "g++ -O2, dynamic")):
    ratio, ratio_min, ratio_cpu = ratios(base)
    ok = ratio <= max_ratio
    ok_time = ok_time and ok
    print(f"start-up ratio  tarn --version / {base} ({what}) = {ratio:.2f}x "
          f"(goal <= {max_ratio}x): {'ok' if ok else 'MISSED'}; "
          f"fastest runs {ratio_min:.2f}x, CPU time {ratio_cpu:.2f}x")
ok_mem = tarn_kb < max_kb
print(f"peak memory     tarn --version = {tarn_kb} KiB, hello_baseline = {hello_kb} KiB, "
      f"hello_default = {default_kb} KiB (goal < {max_kb} KiB): {'ok' if ok_mem else 'MISSED'}")
ensure_ratio = statistics.median(times["tarn cert ensure"]) / statistics.median(times["tarn --version"])
ok_ensure = ensure_ratio <= max_ratio
print(f"valid-certificate check  tarn cert ensure / tarn --version = {ensure_ratio:.2f}x "
      f"(goal <= {max_ratio}x): {'ok' if ok_ensure else 'MISSED'}")
print(f"shared libraries mapped by tarn: {lib_count}")
sys.exit(0 if ok_time and ok_mem and ok_ensure else 1)
EOF
printf '%s\n' "$libs" | sed 's/^[[:space:]]*/  /'
exit $status
