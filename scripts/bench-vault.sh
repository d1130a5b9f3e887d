#!/usr/bin/env bash
# Times the commands that make many `vault` client runs against the vault
# stand-in answering each run after 250 ms plus up to 100 ms at random:
# `tarn gh list` over 20 profiles of 2 providers, `tarn git backup` and
# `tarn git restore` of 30 host blocks and 10 key pairs. Each command runs
# three times in a throwaway HOME: without delay (the reference output), one
# run after another (TARN_VAULT_PARALLEL=1) and side by side (the default).
# Prints per command the number of client runs, both wall times, their
# ratio, and whether both outputs equal the reference byte for byte; exits 1
# when one does not. Not a test: the figures depend on the machine.
#
#   scripts/bench-vault.sh [path/to/tarn]     (default build/tarn)
#
# With --real, the same against a real OpenBao dev server behind a network
# delay of 20 ms each way (BENCH_DELAY_MS), also timing `tarn git profile set`
# and `tarn git profile delete`; BENCH_RUNS rounds, the best of each kept
# (scripts/bench_vault_real.py).
#
#   scripts/bench-vault.sh --real [path/to/tarn]
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ${1:-} == --real ]]; then
  shift
  tarn=$(realpath "${1:-build/tarn}")
  [[ -x $tarn ]] || { echo "bench-vault: no tarn at $tarn; build first" >&2; exit 1; }
  exec python3 scripts/bench_vault_real.py "$tarn" "${BENCH_RUNS:-1}"
fi
tarn=$(realpath "${1:-build/tarn}")
[[ -x $tarn ]] || { echo "bench-vault: no tarn at $tarn; build first" >&2; exit 1; }
delay=${BENCH_DELAY:-0.25}
jitter=${BENCH_JITTER:-0.1}

work=$(mktemp -d /tmp/tarn-bench-vault-XXXXXX)
trap '[[ -n ${BENCH_KEEP:-} ]] || rm -rf "$work"' EXIT
mkdir -p "$work"/{home,bin,state,tmp,out}
ln -s "$(realpath tests/standins/vault)" "$work/bin/vault"
# The interpreter itself, not a wrapper that needs a shell on PATH.
ln -s "$(python3 -c 'import sys; print(sys.executable)')" "$work/bin/python3"
for program in git ssh ssh-keygen sh env; do
  ln -s "$(command -v "$program")" "$work/bin/$program"
done
# tarn finds only these programs; the script itself keeps the system's PATH.
bench_path=$work/bin
export HOME=$work/home TMPDIR=$work/tmp VAULT_STANDIN_DIR=$work/state
export GIT_CONFIG_NOSYSTEM=1 LANG=C.UTF-8
# The stand-in prints a time stamp per write; a fixed one lets outputs compare.
export VAULT_STANDIN_NOW=2026-01-01T00:00:00.000000Z
unset VAULT_ADDR TARN_VAULT_PARALLEL VAULT_STANDIN_DELAY VAULT_STANDIN_JITTER
touch "$work/state/token"

# 20 profiles with a github and a gitlab provider each.
python3 - "$work/state/kv.json" <<'EOF'
import json, sys
kv = {}
for i in range(20):
    kv[f"secret/tarn-cli/git/p{i:02d}/github"] = {"user_name": f"user{i}", "gh_username": f"acct{i}"}
    kv[f"secret/tarn-cli/git/p{i:02d}/gitlab"] = {"user_name": f"lab{i}"}
with open(sys.argv[1], "w") as f:
    json.dump(kv, f)
EOF

# 30 host blocks, every third naming one of 10 key pairs.
mkdir -m 700 "$HOME/.ssh"
git config --global user.name "Bench User"
git config --global user.email "bench@example.com"
for i in $(seq 0 29); do
  printf 'Host host%02d\n  HostName host%02d.example.com\n  User git\n' "$i" "$i"
  if ((i % 3 == 0)); then
    printf '  IdentityFile ~/.ssh/key%02d\n' $((i / 3))
    [[ -e $HOME/.ssh/key$(printf %02d $((i / 3))) ]] ||
      ssh-keygen -q -t ed25519 -N "" -C "key$i" -f "$HOME/.ssh/key$(printf %02d $((i / 3)))" </dev/null
  fi
done >"$HOME/.ssh/config"

now() { date +%s.%N; }
runs() { [[ -f $work/state/log.jsonl ]] && wc -l <"$work/state/log.jsonl" || echo 0; }

# run <label> <mode: reference|sequential|parallel> <stdin> <tarn args...>
run() {
  local label=$1 mode=$2 input=$3
  shift 3
  local -a env=(PATH="$bench_path")
  case $mode in
    sequential) env+=(TARN_VAULT_PARALLEL=1 VAULT_STANDIN_DELAY="$delay" VAULT_STANDIN_JITTER="$jitter") ;;
    parallel) env+=(VAULT_STANDIN_DELAY="$delay" VAULT_STANDIN_JITTER="$jitter") ;;
  esac
  rm -f "$work/state/log.jsonl"
  local start end status=0
  start=$(now)
  printf '%s' "$input" | env "${env[@]}" "$tarn" "$@" >"$work/out/$label.$mode.out" 2>"$work/out/$label.$mode.err" ||
    status=$?
  end=$(now)
  echo "$status" >"$work/out/$label.$mode.status"
  echo "$(runs) $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')"
}

# A backup writes under a new generation each time, named by the time and a
# random part; that segment is masked before outputs are compared.
masked() { sed -E -e 's/[0-9]{8}T[0-9]{6}Z-[0-9a-f]{8}/GENERATION/g' -e 's|undo/[0-9]{8}T[0-9]{6}Z|undo/TIME|g' "$1"; }

same() {
  local label=$1 mode=$2 stream
  for stream in out err status; do
    cmp -s <(masked "$work/out/$label.reference.$stream") <(masked "$work/out/$label.$mode.$stream") || return 1
  done
}

printf 'vault stand-in: %s s per run plus up to %s s; TARN_VAULT_PARALLEL default %s\n\n' "$delay" "$jitter" 8
printf '%-12s %5s %12s %12s %7s  %s\n' command runs sequential parallel ratio output
failed=0
bench() {
  local label=$1 input=$2 name
  shift 2
  # Every run starts from the same stored secrets, so that a backup replaces
  # the same generation each time.
  mkdir -p "$work/saved"
  for name in kv.json versions.json; do
    rm -f "$work/saved/$name"
    [[ ! -f $work/state/$name ]] || cp "$work/state/$name" "$work/saved/$name"
  done
  reset() {
    for name in kv.json versions.json; do
      rm -f "$work/state/$name"
      [[ ! -f $work/saved/$name ]] || cp "$work/saved/$name" "$work/state/$name"
    done
  }
  reset
  run "$label" reference "$input" "$@" >/dev/null
  reset
  read -r runs seq < <(run "$label" sequential "$input" "$@")
  reset
  read -r _ par < <(run "$label" parallel "$input" "$@")
  local output=identical
  if ! same "$label" sequential || ! same "$label" parallel; then
    output="DIFFERS (see $work/out; kept)"
    failed=1
    trap - EXIT
  fi
  printf '%-12s %5s %10s s %10s s %7s  %s\n' "$label" "$runs" "$seq" "$par" \
    "$(awk -v a="$par" -v b="$seq" 'BEGIN { printf "%.2f", a / b }')" "$output"
}

bench "gh list" "" gh list
bench "git backup" "" git backup
bench "git restore" $'yes\n' git restore
exit $failed
