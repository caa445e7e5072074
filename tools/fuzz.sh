#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan), replays their
# regression inputs and seed corpus, then fuzzes each target for a bounded
# time. Usage: tools/fuzz.sh [seconds per target, default 90]
# Builds into build-fuzz/ (FUZZ_BUILD overrides); the checked-in corpus is
# only read: new inputs go to a scratch copy there. A crash leaves its input
# in build-fuzz/<target>-crashes/; check it in under
# tests/fuzz/regressions/<target>/ once it is understood.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-90}
build=${FUZZ_BUILD:-$top/build-fuzz}
cxx=${FUZZ_CXX:-clang++-14}
"$top/tools/setup.sh"
mkdir -p "$build"

# fuzz_target NAME SOURCES_AND_FLAGS...
targets=()
fuzz_target() {
  echo "== build $1_fuzz"
  "$cxx" -std=c++17 -O1 -g -Wall -Wextra -Werror -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined \
    -fno-sanitize-recover=all -I"$top/tests/seams" -I"$top" "$top/tests/fuzz/$1_fuzz.cpp" "${@:2}" -o "$build/$1_fuzz"
  targets+=("$1")
}
fuzz_target lzma "$top/loader/lzma/lzma.cpp" -llzma
fuzz_target print "$top"/console/*.cpp "$top/tests/seams/scripted_port.cpp" -Wl,--wrap=lp_Output

total=0
for t in "${targets[@]}"; do
  bin=$build/${t}_fuzz
  mapfile -t replay < <(find "$top/tests/fuzz/regressions/$t" "$top/tests/fuzz/corpus/$t" -type f ! -name '.*' \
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
  cp -n "$top/tests/fuzz/corpus/$t/"* "$work/" 2>/dev/null || true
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
