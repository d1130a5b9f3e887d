#!/usr/bin/env bash
# Builds tarn from a clean build directory and lays out the release files as
# both release sources serve them:
#
#   releases/version.txt               the version, one line
#   releases/tarn-<os>-<arch>          the executable
#   releases/tarn-<os>-<arch>.sha256   its SHA-256 digest and file name
#
# The release server serves the releases/ directory under its base address;
# the executable and its .sha256 file are attached to the GitHub release
# "v<version>". tarn update refuses a download whose digest file is missing.
#
# Usage: scripts/release.sh [VERSION]    (default: TARN_VERSION of CMakeLists.txt)
# Environment:
#   TARN_RELEASE_BUILD_DIR    build directory (default: build-release)
#   TARN_RELEASE_OUT          output directory (default: releases)
#   TARN_RELEASE_REUSE_BUILD  1: build incrementally in an existing build
#                             directory instead of starting clean (tests)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

version=${1:-$(sed -n 's/^set(TARN_VERSION "\([^"]*\)".*/\1/p' CMakeLists.txt)}
[ -n "$version" ] || { echo "release: no version given and none found in CMakeLists.txt" >&2; exit 1; }
build_dir=${TARN_RELEASE_BUILD_DIR:-build-release}
out_dir=${TARN_RELEASE_OUT:-releases}

case "$(uname -s)" in
  Linux) os=linux ;;
  *) echo "release: unsupported operating system $(uname -s)" >&2; exit 1 ;;
esac
case "$(uname -m)" in
  x86_64) arch=amd64 ;;
  aarch64) arch=arm64 ;;
  *) echo "release: unsupported architecture $(uname -m)" >&2; exit 1 ;;
esac
name="tarn-$os-$arch"

[ "${TARN_RELEASE_REUSE_BUILD:-0}" = 1 ] || rm -rf "$build_dir"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
[ -f "$build_dir/CMakeCache.txt" ] && generator=()
cmake -S "$source_dir" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DTARN_VERSION="$version" -DTARN_BUILD_TESTS=OFF -DTARN_TEST_ENDPOINTS=OFF -DTARN_SANITIZE=OFF >/dev/null
cmake --build "$build_dir" --target tarn -j "$(nproc 2>/dev/null || echo 2)"

printed=$("$build_dir/tarn" --version)
[ "$printed" = "tarn version $version" ] || { echo "release: built binary says '$printed'" >&2; exit 1; }

mkdir -p "$out_dir/releases"
install -m 0755 "$build_dir/tarn" "$out_dir/releases/$name"
strip --strip-unneeded "$out_dir/releases/$name" 2>/dev/null || true
(cd "$out_dir/releases" && sha256sum "$name" > "$name.sha256")
printf '%s\n' "$version" > "$out_dir/releases/version.txt"
echo "release: $out_dir/releases/{version.txt,$name,$name.sha256} for version $version"
