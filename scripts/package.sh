#!/usr/bin/env bash
# Builds the Debian package of tarn (cpack) and checks it with lintian: any
# error or warning fails the run. The newest entry of packaging/deb/changelog
# must carry the version being packaged.
#
# Usage: scripts/package.sh [build-dir]   (default: build)
# Prints the path of the package on its last line.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build}
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
[ -f "$build_dir/CMakeCache.txt" ] && generator=()
cmake -S . -B "$build_dir" "${generator[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc 2>/dev/null || echo 2)"

version=$(sed -n 's/^TARN_VERSION:STRING=//p' "$build_dir/CMakeCache.txt")
logged=$(sed -n '1s/^tarn (\([^)]*\)).*/\1/p' packaging/deb/changelog)
if [ "$logged" != "$version" ]; then
  echo "package: packaging/deb/changelog starts with version '$logged', the build is $version; add an entry" >&2
  exit 1
fi

arch=$(dpkg --print-architecture)
deb="$build_dir/tarn_${version}_${arch}.deb"
rm -f "$deb"
(cd "$build_dir" && cpack -G DEB >/dev/null)
[ -f "$deb" ] || { echo "package: cpack made no $deb" >&2; exit 1; }

command -v lintian >/dev/null || { echo "package: lintian is needed (scripts/install-deps.sh)" >&2; exit 2; }
lintian_args=(--fail-on error,warning --display-info)
lintian "${lintian_args[@]}" "$deb"
echo "package: $deb passed lintian"
echo "$deb"
