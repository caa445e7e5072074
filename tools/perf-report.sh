#!/usr/bin/env bash
# One table of figures for the full-size demo kernel: the instructions of its
# decode on the emulated board, the loader's sizes and, for information, the
# same decoder against liblzma on this host.
set -euo pipefail
source "$(dirname "$0")/common.sh"
build_targets firmware_all board lzma_bench

run=$("$build/bin/board" --strict --count-routine lzma_decode_into "$images/tavrook-full.elf" 2>&1) || fail "$run"
[[ $run =~ checksum\ good.*routine=([0-9]+) ]] || fail "$run"
instructions=${BASH_REMATCH[1]}
kernel=$(stat -c %s "$demo_kernels/demo_kernel_full.bin")
read -r code texts stream < <(sizes "$images/tavrook-full.loader.elf")

# The best of interleaved runs is steadier than a mean on a shared machine.
times=$("$build/bin/lzma_bench" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_format=csv "$images/tavrook-full.lzma" 2>&1) || fail "$times"
best_time() { awk -F, -v name="\"$1\"" '$1 == name { print $3 }' <<<"$times" | sort -g | sed -n 1p; }

row() { printf '%-40s%s\n' "$@"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
row "payload: kernel bytes" "$kernel"
row "payload: stream bytes" "$stream ($(ratio "$kernel" "$stream") to 1)"
row "board: instructions of the decode" "$instructions"
row "board: instructions per output byte" "$(ratio "$instructions" "$kernel")"
row "loader: code bytes" "$code"
row "loader: text bytes" "$texts"
row "host: speed, as a multiple of liblzma's" "$(ratio "$(best_time liblzma)" "$(best_time ours)")"
