#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan), replays their
# regression inputs and seed corpus, then fuzzes each target for a bounded
# time. Usage: tools/fuzz.sh [seconds per target, default 90]
# Builds into build-fuzz/ (FUZZ_BUILD overrides); the checked-in corpus is
# only read: new inputs go to a scratch copy there. A crash leaves its input
# in build-fuzz/<target>-crashes/; check it in under
# tests/fuzz/regressions/<corpus>/ once it is understood.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-90}
build=${FUZZ_BUILD:-$top/build-fuzz}
cxx=${FUZZ_CXX:-clang++-14}
mkdir -p "$build"

flags=(-std=c++17 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
       -I"$top")

# target -> harness, product sources, extra flags, corpus. The decoder is
# fuzzed in both of its variants: the board's and the host's.
declare -A harness sources extra corpus
harness[lzma]=lzma; corpus[lzma]=lzma
sources[lzma]="loader/lzma/lzma.cpp"
extra[lzma]="-llzma"
harness[lzma_host]=lzma; corpus[lzma_host]=lzma
sources[lzma_host]="loader/lzma/lzma.cpp"
extra[lzma_host]="-DLZMA_BRANCH_FREE_TREES=1 -llzma"
harness[print]=print; corpus[print]=print
sources[print]="console/output.cpp console/format_number.cpp console/print.cpp console/scripted_port.cpp tests/support/stop.cpp"
extra[print]="-Wl,--wrap=lp_Output"
targets=(lzma lzma_host print)

for t in "${targets[@]}"; do
  srcs=()
  for s in ${sources[$t]}; do srcs+=("$top/$s"); done
  echo "== build ${t}_fuzz"
  # shellcheck disable=SC2086
  "$cxx" "${flags[@]}" ${extra[$t]} "$top/tests/fuzz/${harness[$t]}_fuzz.cpp" "${srcs[@]}" -o "$build/${t}_fuzz"
done

total=0
for t in "${targets[@]}"; do
  c=${corpus[$t]}
  bin=$build/${t}_fuzz
  mapfile -t replay < <(find "$top/tests/fuzz/regressions/$c" "$top/tests/fuzz/corpus/$c" -type f ! -name '.*' \
                          2>/dev/null | sort)
  echo "== replay ${#replay[@]} inputs through ${t}_fuzz"
  if ((${#replay[@]})); then
    "$bin" -runs=1 -artifact_prefix="$build/$t-replay-" "${replay[@]}" >"$build/$t-replay.log" 2>&1 || {
      tail -n 40 "$build/$t-replay.log"
      echo "${t}_fuzz: a regression or seed input fails (log: $build/$t-replay.log)" >&2
      exit 1
    }
  fi

  echo "== fuzz ${t}_fuzz for ${seconds} s"
  work=$build/$t-corpus
  crashes=$build/$t-crashes
  mkdir -p "$work" "$crashes"
  cp -n "$top/tests/fuzz/corpus/$c/"* "$work/" 2>/dev/null || true
  log=$build/$t-fuzz.log
  if ! "$bin" -max_total_time="$seconds" -max_len=8192 -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$crashes/" "$work" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "${t}_fuzz: fault found; input in $crashes/ (log: $log)" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  echo "${t}_fuzz: ${runs:-0} executions, no fault"
  total=$((total + ${runs:-0}))
done
echo "fuzz: $total executions in all"
