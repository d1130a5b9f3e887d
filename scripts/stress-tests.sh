#!/usr/bin/env bash
# Runs tests over and over on a loaded machine: two busy loops per core beside
# ctest, which repeats each selected test until it fails or has passed N times.
# Tests that only pass when the machine is idle (an order of overlapping runs,
# a sleep long enough, a measured duration) fail here rather than in CI.
#
#   scripts/stress-tests.sh [repeats] [ctest regex]    (default: 20, every test)
#
# Uses build/ (STRESS_BUILD_DIR to change; build first) and runs as many tests
# at once as there are cores, as CI does. To stay polite to others on a shared
# machine, run the whole script under nice: the busy loops inherit it, so the
# load the tests meet stays the same.
set -euo pipefail
cd "$(dirname "$0")/.."
repeats=${1:-20}
regex=${2:-}
build=${STRESS_BUILD_DIR:-build}
[[ $repeats =~ ^[1-9][0-9]*$ ]] || { echo "stress-tests: repeats must be a positive whole number" >&2; exit 2; }
[[ -f $build/CTestTestfile.cmake ]] || { echo "stress-tests: no tests in $build; build first" >&2; exit 2; }

cores=$(nproc 2>/dev/null || echo 2)
loops=()
tests=""
stop() {
  local pid
  # ctest and every test it started are a process group of their own.
  [[ -n $tests ]] && kill -TERM -- "-$tests" 2>/dev/null
  for pid in "${loops[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${loops[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  loops=()
  tests=""
}
trap stop EXIT
trap 'stop; exit 130' INT
trap 'stop; exit 143' TERM
trap 'stop; exit 129' HUP

for ((i = 0; i < 2 * cores; i++)); do
  # A subshell spinning without forking: pure CPU load, ended by its own id.
  (
    trap - EXIT INT TERM HUP
    while :; do :; done
  ) &
  loops+=("$!")
done
echo "stress-tests: ${#loops[@]} busy loops on $cores cores; each test repeated until it fails, at most $repeats times"

args=(--output-on-failure -j "$cores" --repeat "until-fail:$repeats")
[[ -n $regex ]] && args+=(-R "$regex")
# In a session of its own, so that an interrupted run ends the tests too;
# waiting with `wait` lets the traps above run at once.
(cd "$build" && exec setsid ctest "${args[@]}") &
tests=$!
status=0
wait "$tests" || status=$?
tests=""
exit "$status"
