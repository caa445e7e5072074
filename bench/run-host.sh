#!/usr/bin/env bash
# Host decoder throughput on the two bench payloads (mips, mixed): ours and
# liblzma in one process (lzma_bench), and 7zz decoding the same .lzma file
# as a whole process. Prints MB/s (10^6 bytes of output per second) and the
# ratios. Each figure is the best of several runs (ours and liblzma in random
# order), which on a shared machine is steadier than a mean.
# Usage: bench/run-host.sh [BUILD_DIR]   (default: build; configured if needed)
# The payloads are kept in $LZMA_BENCH_DATA (default BUILD_DIR/lzma-bench-data).
# With BENCH_RATES=FILE the figures are also written to FILE as JSON.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DLOADER_FIRMWARE=OFF >/dev/null
cmake --build "$build" --target lzma_bench -j8 >/dev/null
export LZMA_BENCH_DATA=${LZMA_BENCH_DATA:-$(cd "$build" && pwd)/lzma-bench-data}
mkdir -p "$LZMA_BENCH_DATA"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

"$build/bin/lzma_bench" --benchmark_min_time=1 --benchmark_repetitions=${REPS:-6} \
  --benchmark_enable_random_interleaving=true \
  --benchmark_out="$out/bench.json" --benchmark_out_format=json >&2

# 7zz: the whole process, output discarded.
for p in mips mixed; do
  f=$LZMA_BENCH_DATA/$p.lzma
  if command -v hyperfine >/dev/null; then
    hyperfine -N --warmup 2 --runs 20 --export-json "$out/7zz-$p.json" "7zz e -so $f" >&2
  else
    best=
    for ((i = 0; i < 20; i++)); do
      t0=$(date +%s%N); 7zz e -so "$f" >/dev/null; t1=$(date +%s%N)
      [ -z "$best" ] || [ $((t1 - t0)) -lt "$best" ] && best=$((t1 - t0))
    done
    echo "{\"results\": [{\"min\": ${best}e-9}]}" > "$out/7zz-$p.json"
  fi
done

python3 - "$out" "$LZMA_BENCH_DATA" "${BENCH_RATES:-}" <<'EOF'
import json, os, sys
out, data, rates_file = sys.argv[1], sys.argv[2], sys.argv[3]
bench = json.load(open(os.path.join(out, "bench.json")))["benchmarks"]
names = ["mips", "mixed"]
rate = {}
for b in bench:
    if b.get("run_type", "iteration") != "iteration":
        continue
    who = b["name"].split("/")[0][3:]          # bm_ours -> ours
    payload = names[int(b["name"].split("payload:")[1].split("/")[0])]
    rate[(who, payload)] = max(rate.get((who, payload), 0), b["bytes_per_second"] / 1e6)
for p in names:
    size = os.path.getsize(os.path.join(data, p + ".bin"))
    best = json.load(open(os.path.join(out, "7zz-%s.json" % p)))["results"][0]["min"]
    rate[("7zz", p)] = size / best / 1e6
if rates_file:
    json.dump({"%s/%s" % k: v for k, v in rate.items()}, open(rates_file, "w"))
print("%-6s %8s %9s %8s %13s %10s" % ("", "ours", "liblzma", "7zz", "ours/liblzma", "ours/7zz"))
for p in names:
    ours, lib, sz = rate[("ours", p)], rate[("liblzma", p)], rate[("7zz", p)]
    print("%-6s %8.1f %9.1f %8.1f %13.2f %10.2f" % (p, ours, lib, sz, ours / lib, ours / sz))
print("MB/s of output (10^6 bytes per second), best of the runs")
EOF
