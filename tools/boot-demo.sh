#!/usr/bin/env bash
# Boots the demo kernel through the loader on the emulated board; the serial
# console appears on standard output.
set -euo pipefail
source "$(dirname "$0")/common.sh"
[[ $# -eq 0 ]] || fail "takes no arguments; tools/build.sh carries other kernels"

build_targets firmware_demo packer board
carry "$demo_kernels/demo_kernel.bin" "$images/tavrook-demo.elf"
exec "$build/bin/board" "$images/tavrook-demo.elf"
