#!/usr/bin/env bash
# Writes the seed corpus of print_fuzz: a format, a NUL, then the bytes that
# the argument values are drawn from. Usage: make_print_seeds.sh <directory>
set -euo pipefail
dir=$1
mkdir -p "$dir"
n=0
seed() {  # format, then pool bytes as printf escapes
  n=$((n + 1))
  { printf '%s' "$1"; printf '\0'; printf "${2:-}"; } >"$dir/$(printf 'fmt%02d' "$n")"
}
pool='\326\377\377\377\357\276\000\000\000\000\006\200\037\000\000\000\005abc\012hey'
seed '[%5d][%-5d][%05d][%-05d]' "$pool"
seed '[%x][%X][%08x][%8x][%-8x]' "$pool"
seed '%b %o %O %u %U %D' "$pool"
seed '[%d][%u]' '\000\000\000\200\000\000\000\200'
seed '[%005d][%08X][%-08X]' "$pool"
seed '%ld %lx %lu [%l-5d]' "$pool"
seed '[%-ld][%5ld][%lld][%0-5d][%--5d]'
seed '[%5.3d][%.d][%.x][%.5.3d]' "$pool"
seed '[%5c][%-5c][%0c][%05c][%c][%-c][%1c][%2c][%-2c]' 'a\000\000\000b\000\000\000\000\000\000\000'
seed '[%s][%10s][%-10s][%010s][%.2s][%3s]' "$pool"
seed '[%%][%q][%B][%C][%S][%y][%i][%p][%5%][%-5q]'
seed 'abc%'
seed 'ab%-05'
seed 'ab%5.'
seed 'a
b%c' '\012\000\000\000'
seed 'Starting kernel at %08x...

' '\000\000\006\200'
seed '[%4294967297d][%2147483648d][%4294967291s][%4294967291c]' "$pool"
seed "$(printf 'x%.0s' {1..256})"
seed "$(printf 'x%.0s' {1..257})"
seed "xy%d$(printf 'a%.0s' {1..257})" '\005\000\000\000'
seed 'xy%256d|xy%257d|' '\005\000\000\000'
seed '%256c%-256s' 'A\000\000\000\000'
seed '%257c' 'A'
seed '%s' '\377'
seed "$(printf '%%5\200%%\377')"
echo "$n seeds in $dir"
