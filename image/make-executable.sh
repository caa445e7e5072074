#!/usr/bin/env bash
# Makes the executable that the boot monitor loads.
#   make-executable.sh LOADER_CODE_O OUT.elf --stream STREAM
#   make-executable.sh LOADER_CODE_O OUT.elf --kernel IMAGE --packer PACKER [PACKER OPTIONS...]
# Beside OUT.elf it leaves OUT.loader.elf (the loader link, with its symbols),
# OUT.loader.bin (the flat loader image), OUT.lzma (the carried stream) and,
# with --kernel, OUT.kernel (the image carried).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
LOADER_LINK_BASE=$(( $(printf '#include "loader/memory_map.h"\nLOADER_LINK_BASE\n' | cpp -P -undef -I "$top" | tail -n 1) ))
cross=${CROSS_PREFIX:-mips-linux-gnu-}

code=$1 out=$2 mode=$3
shift 3
base=${out%.elf}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpp -P -undef -I "$top" "$top/image/loader.ld.S" > "$work/loader.ld"

link_loader() {  # stream -> loader link
  (cd "$work" && "${cross}objcopy" -I binary -O elf32-tradbigmips -B mips \
      --rename-section .data=.payload,contents,alloc,load,readonly,data --strip-all \
      "$(basename "$1")" payload.o)
  "${cross}ld" -EB -T "$work/loader.ld" --gc-sections --orphan-handling=error \
      -Map "$work/loader.map" -o "$2" "$code" "$work/payload.o"
}

symbol() {  # name elf -> value as 8 hex digits
  local v
  v=$("${cross}nm" "$2" | awk -v n="$1" '$3 == n { print $1 }')
  echo "${v: -8}"
}

case $mode in
  --stream)
    cp "$1" "$work/stream.lzma"
    ;;
  --kernel)
    kernel=$1 packer=$3
    [ "$2" = --packer ] || { echo "make-executable: --kernel IMAGE --packer PACKER" >&2; exit 2; }
    shift 3
    # Code and texts come before the stream: link once without one to learn their size.
    printf "\0" > "$work/stream.lzma"  # objcopy takes no empty file; one byte moves nothing
    link_loader "$work/stream.lzma" "$work/probe.elf"
    offset=$(( 0x$(symbol payload_start "$work/probe.elf") - LOADER_LINK_BASE ))
    "$packer" --image-offset "$offset" "$@" "$kernel" "$work/stream.lzma"
    cp "$kernel" "$base.kernel"
    ;;
  *)
    echo "make-executable: unknown mode $mode" >&2; exit 2
    ;;
esac

link_loader "$work/stream.lzma" "$base.loader.elf"
"${cross}objcopy" -O binary -j .text "$base.loader.elf" "$work/loader.bin"
(cd "$work" && "${cross}objcopy" -I binary -O elf32-tradbigmips -B mips \
    --rename-section .data=.text,contents,alloc,load,readonly,code loader.bin loader.o)
"${cross}ld" -EB -z max-page-size=0x1000 -T "$top/image/wrapper.ld" -o "$out" "$work/loader.o"
cp "$work/loader.bin" "$base.loader.bin"
cp "$work/stream.lzma" "$base.lzma"

start=0x$(symbol payload_start "$base.loader.elf")
code_end=0x$(symbol code_end "$base.loader.elf")
end=0x$(symbol payload_end "$base.loader.elf")
echo "$(basename "$out"): code $((code_end - LOADER_LINK_BASE)) bytes, texts $((start - code_end)) bytes," \
     "stream $((end - start)) bytes, loader image $((end - LOADER_LINK_BASE)) bytes"
