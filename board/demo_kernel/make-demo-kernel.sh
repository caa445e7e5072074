#!/usr/bin/env bash
# Links and seals the demo kernel; with SIZE, padded to exactly that many bytes.
# Beside OUT.bin it leaves OUT.elf.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
source "$top/image/steps.sh"

[[ $# -eq 3 || $# -eq 4 ]] || fail "usage: make-demo-kernel.sh OBJECT SEAL OUT.bin [SIZE]"
object=$1 seal=$2 out=$3 size=${4-}
absolute object seal out
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

link_kernel() {
  link "$top/board/demo_kernel/demo_kernel.ld.S" -o kernel.elf "$object" "$@"
  "${cross}objcopy" -O binary -j .text kernel.elf kernel.bin
}

# padding BYTES: real MIPS code (the cross toolchain's libraries), then about a
# fifth of already-compressed data. The mix packs about 3.2 to 1, as a real
# kernel with its root file system does.
padding() {
  local compressed=$(($1 * 207 / 1000))
  find /usr/mips-linux-gnu/lib /usr/lib/gcc-cross/mips-linux-gnu/12 -maxdepth 1 -type f \
    \( -name '*.a' -o -name '*.so*' -o -name '*.o' \) -print0 | LC_ALL=C sort -z | xargs -0 cat >libraries
  gzip -1 -k -n libraries
  head -c $(($1 - compressed)) libraries
  head -c "$compressed" libraries.gz
}

link_kernel
if [[ -n $size ]]; then
  padding $((size - $(stat -c %s kernel.bin))) >pad.bin
  wrap pad.bin pad.o .pad,contents,alloc,load,readonly,data --strip-all
  link_kernel pad.o
  (($(stat -c %s kernel.bin) == size)) || fail "cannot pad the kernel to $size bytes"
fi
cp kernel.elf "${out%.bin}.elf"
"$seal" kernel.bin "$out"
