#!/usr/bin/env bash
# Writes SIZE bytes of real MIPS code and data: the cross toolchain's own
# libraries, concatenated in a fixed order (and again from the start should
# they run short). The same toolchain packages give the same bytes.
# Usage: make-mips-payload.sh SIZE OUT
set -euo pipefail
size=$1 out=$2
dirs=(/usr/mips-linux-gnu/lib /usr/lib/gcc-cross/mips-linux-gnu/12)
mapfile -t files < <(find "${dirs[@]}" -maxdepth 1 -type f \( -name '*.a' -o -name '*.so*' -o -name '*.o' \) | LC_ALL=C sort)
[ ${#files[@]} -gt 0 ] || { echo "make-mips-payload: no MIPS libraries found" >&2; exit 1; }
total=$(du -cb "${files[@]}" | tail -n 1 | cut -f 1)
rounds=$(( (size + total - 1) / total ))
list=()
for ((i = 0; i < rounds; i++)); do list+=("${files[@]}"); done
{ cat "${list[@]}" || true; } | head -c "$size" > "$out.tmp"
[ "$(stat -c %s "$out.tmp")" -eq "$size" ] || { echo "make-mips-payload: short output" >&2; exit 1; }
mv "$out.tmp" "$out"
