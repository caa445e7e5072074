#!/usr/bin/env bash
# Links and seals the demo kernel.
#   make-demo-kernel.sh OBJECT LINK_SCRIPT SEAL OUT.bin [--size BYTES]
# With --size the kernel is padded to exactly BYTES with real MIPS code and
# data (tools/make-mips-payload.sh). Beside OUT.bin it leaves OUT.elf.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cross=${CROSS_PREFIX:-mips-linux-gnu-}
object=$1 script=$2 seal=$3 out=$4
shift 4
size=
if [ $# -gt 0 ]; then
  [ "$1" = --size ] && [ $# -eq 2 ] || { echo "make-demo-kernel: bad arguments" >&2; exit 2; }
  size=$2
fi
base=${out%.bin}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

objects=("$object")
if [ -n "$size" ]; then
  "${cross}ld" -EB -T "$script" -o "$work/plain.elf" "$object"
  "${cross}objcopy" -O binary -j .text "$work/plain.elf" "$work/plain.bin"
  pad=$(( size - $(stat -c %s "$work/plain.bin") ))
  [ "$pad" -ge 0 ] || { echo "make-demo-kernel: the kernel is larger than $size bytes" >&2; exit 1; }
  "$top/tools/make-mips-payload.sh" "$pad" "$work/pad.bin"
  (cd "$work" && "${cross}objcopy" -I binary -O elf32-tradbigmips -B mips --strip-all \
      --rename-section .data=.pad,contents,alloc,load,readonly,data pad.bin pad.o)
  objects+=("$work/pad.o")
fi
"${cross}ld" -EB -T "$script" -o "$base.elf" "${objects[@]}"
"${cross}objcopy" -O binary -j .text "$base.elf" "$work/raw.bin"
if [ -n "$size" ] && [ "$(stat -c %s "$work/raw.bin")" -ne "$size" ]; then
  echo "make-demo-kernel: made $(stat -c %s "$work/raw.bin") bytes, not $size" >&2
  exit 1
fi
"$seal" "$work/raw.bin" "$out"
