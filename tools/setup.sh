#!/usr/bin/env bash
# Installs the Debian packages the project needs when any is missing.
set -euo pipefail
source "$(dirname "$0")/common.sh"

packages=(
  cmake make pkg-config g++ liblzma-dev libunicorn-dev
  g++-mips-linux-gnu binutils-mips-linux-gnu
  libgtest-dev libbenchmark-dev clang-14 libclang-rt-14-dev clang-format-14
)

missing=()
for package in "${packages[@]}"; do
  [[ $(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) == *"ok installed"* ]] || missing+=("$package")
done
[[ ${#missing[@]} -gt 0 ]] || exit 0

echo "setup: installing ${missing[*]}"
as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
quietly "${as_root[@]}" apt-get update
quietly "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
