#!/usr/bin/env bash
# Runs every test: the unit and end-to-end suites on the normal build, then
# the same suites on a build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >/dev/null
jobs=$(nproc 2>/dev/null || echo 2)
scripts/build.sh
(cd build && ctest --output-on-failure -j "$jobs")
scripts/build.sh --sanitize
# The ssh tests preload an account-list library ahead of the sanitizer runtime, which is harmless
# for it: the runtime is told not to refuse that order.
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")
echo "all tests passed"
