#!/usr/bin/env bash
# Makes the executable that the boot monitor loads.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/image/steps.sh"

usage() {
  cat <<'TEXT'
usage: make-executable.sh LOADER_CODE_O OUT.elf --kernel IMAGE --packer PACKER [PACKER OPTIONS...]
       make-executable.sh LOADER_CODE_O OUT.elf --stream STREAM
Links the loader's code (build/firmware/image/loader_code.o) with a kernel image,
or with an LZMA-alone stream as it is. Leaves OUT.elf, OUT.loader.elf (the loader
link, with its symbols), OUT.loader.bin (the flat loader image) and OUT.lzma (the
carried stream), or none of them.
TEXT
}

if [[ ${1-} == --help ]]; then
  usage
  exit
elif [[ $# -ge 6 && $2 == *.elf && $3 == --kernel && $5 == --packer ]]; then
  packer=$6
elif [[ $# -eq 4 && $2 == *.elf && $3 == --stream ]]; then
  packer=
else
  usage >&2
  exit 2
fi
code=$1 out=$2 input=$4
absolute code out input
remove_outputs "$out" "$code" "$input" "$packer"

# Beside the outputs, so that each arrives whole by a rename.
work=$(mktemp -d "${out%/*}/.make-executable.XXXXXX")
trap '[[ -e $out ]] || remove_outputs "$out"; rm -rf "$work"' EXIT

if [[ $3 == --kernel ]]; then
  "$packer" "${@:7}" "$input" "$work/out.lzma"
else
  cat "$input" >"$work/out.lzma"
fi
cd "$work"
(($(stat -c %s out.lzma) >= 13)) || fail "$input: the stream is shorter than its header"

wrap out.lzma payload.o .payload,contents,alloc,load,readonly,data --strip-all
link "$top/image/loader.ld.S" --gc-sections --orphan-handling=error -o out.loader.elf "$code" payload.o

# The name loader.bin gives the executable its _binary_loader_bin_* symbols.
"${cross}objcopy" -O binary -j .text out.loader.elf loader.bin
wrap loader.bin loader.o .text,contents,alloc,load,readonly,code
link "$top/image/wrapper.ld.S" -z max-page-size=0x1000 -o out.elf loader.o
mv loader.bin out.loader.bin

read -r code_size text_size stream_size < <(sizes out.loader.elf)
echo "${out##*/}: code $code_size bytes, texts $text_size bytes, stream $stream_size bytes," \
  "loader image $((code_size + text_size + stream_size)) bytes"
for suffix in "${output_suffixes[@]}"; do mv -T "out$suffix" "${out%.elf}$suffix"; done
