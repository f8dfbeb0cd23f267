#!/usr/bin/env bash
# Warm boot of a 100,000-asset package to ProcedureStartGame (target: at most
# 50 ms beyond the path's fixed waits, which the manual clock skips).
set -euo pipefail
cd "$(dirname "$0")/../.."
bin="${MANNA_BUILD:-build/release}/bench/boot/boot_bench"
if [ ! -x "$bin" ]; then
  echo "missing $bin: build the release preset first (make bench)" >&2
  exit 1
fi
"$bin" --benchmark_color=false
