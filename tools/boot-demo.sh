#!/usr/bin/env bash
# Builds the loader carrying the demo kernel and boots it on the emulated
# board; the serial console appears on standard output.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/build.sh" "$@"
exec "$top/build/bin/board" "$top/build/firmware/image/tavrook.elf"
