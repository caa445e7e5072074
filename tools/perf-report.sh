#!/usr/bin/env bash
# One table of the decoder's figures:
#   board: instructions of lzma_decode_into per output byte and per
#          range-coded bit, decoding the full-size image on the emulated board;
#   host:  MB/s of ours, liblzma and 7zz on the two bench payloads, and ratios;
#   image: code and text bytes of the loader image.
# Usage: tools/perf-report.sh [BUILD_DIR]   (default: build; configured and
# built as needed). The bench payloads are kept in $LZMA_BENCH_DATA (default
# BUILD_DIR/lzma-bench-data). REPS sets the host benchmark's repetitions.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target firmware board lzma_bench lzma_bit_count >/dev/null
build=$(cd "$build" && pwd)
fw=$build/firmware
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

sym() { mips-linux-gnu-nm "$1" | awk -v s="$2" '$3 == s { print "0x" substr($1, length($1) - 7) }'; }

# The demo kernel clears its zero-initialised data, which strict mode must allow.
kernel=$fw/board/demo_kernel_full.elf
allow=$(sym "$kernel" bss_start):$(sym "$kernel" bss_end)
"$build/bin/board" --strict --allow "$allow" --count-routine lzma_decode_into \
  --console "$out/console" "$fw/image/tavrook-full.elf" 2>"$out/board" || true
routine=$(sed -n 's/.*routine=\([0-9]*\).*/\1/p' "$out/board")
grep -q "stop=break" "$out/board" && [ -n "$routine" ] || { cat "$out/board" >&2; exit 1; }
bits=$("$build/bin/lzma_bit_count" "$fw/image/tavrook-full.lzma")
size=$(head -c 13 "$fw/image/tavrook-full.lzma" | od -An -tu1 -j5 -N4 | awk '{ print $1 + 256 * ($2 + 256 * ($3 + 256 * $4)) }')

loader=$fw/image/tavrook.loader.elf
code=$(( $(sym "$loader" code_end) - 0x81800000 ))
texts=$(( $(sym "$loader" payload_start) - $(sym "$loader" code_end) ))

BENCH_RATES=$out/rates.json "$root/bench/run-host.sh" "$build" >/dev/null 2>&1

python3 - "$out/rates.json" "$routine" "$bits" "$size" "$code" "$texts" <<'PY'
import json, sys
rates = json.load(open(sys.argv[1]))
routine, bits, size, code, texts = map(int, sys.argv[2:])
rows = [
    ("board: instructions per output byte", "%.2f" % (routine / size)),
    ("board: instructions per range-coded bit", "%.2f" % (routine / bits)),
]
for p in ("mips", "mixed"):
    ours, lib, sz = rates["ours/" + p], rates["liblzma/" + p], rates["7zz/" + p]
    rows += [
        ("host %s: ours / liblzma / 7zz MB/s" % p, "%.1f / %.1f / %.1f" % (ours, lib, sz)),
        ("host %s: ours/liblzma, ours/7zz" % p, "%.2f, %.2f" % (ours / lib, ours / sz)),
    ]
rows += [("image: code bytes", str(code)), ("image: text bytes (empty text and messages)", str(texts))]
w = max(len(r[0]) for r in rows)
for name, value in rows:
    print("%-*s  %s" % (w, name, value))
print("(%d instructions, %d bits, %d bytes; MB/s = 10^6 bytes of output per second, best of the runs)"
      % (routine, bits, size))
PY
