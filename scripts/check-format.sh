#!/usr/bin/env bash
# Fails when a C++ source under src/, tests/support, fuzz/ or tools/ differs from what
# clang-format (with the repository's .clang-format) would write.
set -euo pipefail
cd "$(dirname "$0")/.."
dirs=()
for d in src tests/support fuzz tools; do [[ -d $d ]] && dirs+=("$d"); done
mapfile -d '' files < <(find "${dirs[@]}" \( -name '*.cpp' -o -name '*.hpp' \) -print0 | sort -z)
if ((${#files[@]} == 0)); then
  echo "check-format: no sources found" >&2
  exit 1
fi
clang-format --dry-run --Werror "${files[@]}"
