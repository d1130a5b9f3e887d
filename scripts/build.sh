#!/usr/bin/env bash
# Configures and builds tarn into build/ (and, with --sanitize, build-asan/).
set -euo pipefail
cd "$(dirname "$0")/.."
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
jobs=$(nproc 2>/dev/null || echo 2)
if [ "${1:-}" = "--sanitize" ]; then
  [ -f build-asan/CMakeCache.txt ] || cmake -S . -B build-asan "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DTARN_SANITIZE=ON
  cmake --build build-asan -j "$jobs"
else
  [ -f build/CMakeCache.txt ] || cmake -S . -B build "${generator[@]}"
  cmake --build build -j "$jobs"
fi
