#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/*.cpp) with clang and libFuzzer in build-fuzz/,
# replays every saved regression input, then fuzzes each target for the given
# time. Exits non-zero on any crash, sanitizer report, leak, timeout or
# out-of-memory, in the replay or in the run; the input that caused it is left
# in build-fuzz/artifacts/<target>/ (copy it to fuzz/regressions/<target>/
# once the fault is fixed, so it is replayed from then on).
#
# Usage: scripts/fuzz.sh [seconds per target] [target...]   (default: 60, all)
# Environment: FUZZ_CXX (compiler, default clang++-16), FUZZ_BUILD (build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
cxx=${FUZZ_CXX:-clang++-16}
build=${FUZZ_BUILD:-build-fuzz}
command -v "$cxx" >/dev/null || { echo "fuzz: $cxx not found (scripts/install-deps.sh)" >&2; exit 2; }

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" "${launcher[@]}" >/dev/null
# The build's own words only when it fails: they say why.
if ! ninja -C "$build" -j "$(nproc 2>/dev/null || echo 2)" >"$build/build.log" 2>&1; then
  cat "$build/build.log" >&2
  echo "fuzz: the fuzz targets do not build" >&2
  exit 1
fi

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in fuzz/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

# Leaks count as failures; a crash report names the frames.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
summary=()
for t in "${targets[@]}"; do
  bin="$build/fuzz_$t"
  [ -x "$bin" ] || { echo "fuzz: no target $t" >&2; exit 2; }
  artifacts="$build/artifacts/$t/"
  corpus="$build/corpus/$t"
  log="$build/logs/$t.log"
  rm -rf "$artifacts"
  mkdir -p "$artifacts" "$corpus" "$(dirname "$log")"
  opts=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 -close_fd_mask=3 -artifact_prefix="$artifacts")
  [ -f "fuzz/dict/$t.dict" ] && opts+=(-dict="fuzz/dict/$t.dict")

  # Regressions first: each saved input runs once.
  shopt -s nullglob
  saved=(fuzz/regressions/"$t"/*)
  shopt -u nullglob
  if [ ${#saved[@]} -gt 0 ]; then
    if ! "$bin" "${opts[@]}" "${saved[@]}" >"$log.replay" 2>&1; then
      echo "fuzz: $t: a regression input fails again (log: $log.replay)" >&2
      tail -n 30 "$log.replay" >&2
      status=1
      summary+=("$t: REGRESSION")
      continue
    fi
  fi

  seeds=()
  [ -d "fuzz/corpus/$t" ] && seeds=("fuzz/corpus/$t")
  rc=0
  "$bin" "${opts[@]}" -max_total_time="$seconds" -print_final_stats=1 "$corpus" "${seeds[@]}" >"$log" 2>&1 || rc=$?
  found=$(find "$artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | head -n 5)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  if [ "$rc" -ne 0 ] || [ -n "$found" ]; then
    echo "fuzz: $t failed (exit $rc; log: $log)" >&2
    grep -E 'ERROR:|SUMMARY:|runtime error|Test unit written' "$log" | head -n 10 >&2 || true
    [ -n "$found" ] && printf '  input: %s\n' $found >&2
    status=1
    summary+=("$t: FAILED")
  else
    summary+=("$t: ok, ${execs:-?} runs, ${rate:-?} per second")
  fi
done

echo "fuzz: ${seconds}s per target"
printf '  %s\n' "${summary[@]}"
exit $status
