# shellcheck shell=bash disable=SC2034
# What the scripts in this folder share. Sourced.

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/image/steps.sh"

build=$top/build
images=$build/firmware/image
demo_kernels=$build/firmware/board/demo_kernel

# quietly COMMAND...: shows the command's output only when it fails.
quietly() {
  local output
  output=$("$@" 2>&1) || {
    echo "$output" >&2
    fail "failed: $*"
  }
}

# build_targets TARGET...: installs what is missing, then brings them up to date.
build_targets() {
  "$top/tools/setup.sh"
  quietly cmake -S "$top" -B "$build"
  quietly cmake --build "$build" -j "$(nproc)" --target "$@"
}

# carry KERNEL OUT.elf: always packs anew, so no time stamp decides what is carried.
carry() {
  "$top/image/make-executable.sh" "$images/loader_code.o" "$2" --kernel "$1" --packer "$build/bin/packer"
}
