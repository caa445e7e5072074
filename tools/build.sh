#!/usr/bin/env bash
# Makes build/firmware/image/tavrook.elf, carrying FILE or else the demo kernel.
# The board is built too, to try it on. Nothing else writes that executable, and
# no choice is remembered.
set -euo pipefail
source "$(dirname "$0")/common.sh"
out=$images/tavrook.elf

if [[ $# -eq 0 ]]; then
  kernel=$demo_kernels/demo_kernel.bin
  remove_outputs "$out"
  build_targets firmware_demo packer board
elif [[ $# -eq 1 && $1 == -DKERNEL_IMAGE=* ]]; then
  kernel=${1#*=}
  remove_outputs "$out" "$kernel"
  [[ -e $kernel ]] || fail "no such kernel image: '$kernel'"
  case $(realpath -- "$kernel") in
    "$(realpath -m "$demo_kernels")"/*.bin) ;; # not among this build's targets
    "$(realpath -m "$build")"/*) fail "$kernel lies in $build, where the build may overwrite it; move it out" ;;
  esac
  build_targets firmware packer board
else
  echo "usage: tools/build.sh [-DKERNEL_IMAGE=FILE]" >&2
  exit 2
fi
carry "$kernel" "$out"
