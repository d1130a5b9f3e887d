#!/usr/bin/env bash
# Installs everything tarn needs to build and test, from Debian's packages.
# Safe to run again: apt-get install is a no-op for what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libssl-dev nlohmann-json3-dev libcurl4-openssl-dev libcurl4 libyaml-dev
  googletest libgtest-dev
  python3 git openssh-client bash util-linux clang-format
  openssh-server libnss-wrapper rsync
  openssl
  lintian man-db groff-base gzip dpkg-dev
  clang-16 libclang-rt-16-dev
)
# clang-16 and its runtimes build the fuzz targets (scripts/fuzz.sh, run by CI).
# openssh-server and libnss-wrapper: the end-to-end tests connect to a real sshd
# that lets the test log in as ec2-user (tests/e2e/real_sshd.py); rsync is one of
# the plain tools those tests run through the installed SSH configuration.
# Used by tests and the benchmark where present; a machine without them still builds.
optional=(kubectl hyperfine time zsh fish strace)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in "${packages[@]}" "${optional[@]}"; do
  installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
required=()
for p in "${packages[@]}"; do installed "$p" || required+=("$p"); done
[ ${#required[@]} -eq 0 ] || $SUDO apt-get install -y --no-install-recommends "${required[@]}"
for p in "${optional[@]}"; do
  installed "$p" || $SUDO apt-get install -y --no-install-recommends "$p" || echo "install-deps: optional package $p is not available" >&2
done
