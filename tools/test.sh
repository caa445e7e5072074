#!/usr/bin/env bash
# Builds everything and runs every test: host units and boots on the board.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/build.sh"
ctest --test-dir "$top/build" --output-on-failure -j "$(nproc)" "$@"
