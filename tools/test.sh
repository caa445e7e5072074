#!/usr/bin/env bash
# Builds everything and runs every test. Arguments go to ctest.
set -euo pipefail
source "$(dirname "$0")/common.sh"

build_targets all
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" "$@"
