#!/usr/bin/env bash
# Configures and builds the whole tree (host side and firmware) in build/.
# Extra arguments go to the configure step, e.g. -DKERNEL_IMAGE=path/to/Image.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
cmake -S "$top" -B "$top/build" "$@" >/dev/null
cmake --build "$top/build" -j "$(nproc)"
