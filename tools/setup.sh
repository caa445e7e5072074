#!/usr/bin/env bash
# Installs the Debian packages the project needs when any is missing.
set -euo pipefail

packages=(
  cmake make g++ clang-14 libclang-rt-14-dev
  g++-mips-linux-gnu binutils-mips-linux-gnu
  liblzma-dev xz-utils 7zip hyperfine
  libgtest-dev libgmock-dev libbenchmark-dev
  libunicorn-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
