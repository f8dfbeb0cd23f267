#!/usr/bin/env bash
# Warm boot of a 100,000-asset, 10,000-bundle package through `manna run` in
# real time (target: at most 100 ms beyond the fixed waits; no frame above 16 ms).
# BOOT_ROUNDS warm rounds; BOOT_COLD_ROUNDS cold boots (download of every
# bundle; 0 skips them when BOOT_BENCH_DIR keeps a package booted before), and
# with BOOT_BASELINE_MANNA=FILE another build's cold and warm boots beside them.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${MANNA_BUILD:-build/release}
cmake --build "$build" --target boot_bench >/dev/null
"$build/bench/boot/boot_bench" "${BOOT_ROUNDS:-7}"
