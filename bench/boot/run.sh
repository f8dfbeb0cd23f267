#!/usr/bin/env bash
# Warm boot of a 100,000-asset, 10,000-bundle package through `manna run` in
# real time (target: at most 50 ms beyond the fixed waits; no frame above 16 ms).
# BOOT_ROUNDS warm rounds; BOOT_COLD_ROUNDS cold boots (download of every
# bundle; 0 skips them when BOOT_BENCH_DIR keeps a package booted before), and
# with BOOT_BASELINE_MANNA=FILE another build's cold and warm boots beside them.
# Without BOOT_CACHE_MIB it runs twice: small assets, then 512 MiB of hashed
# ones (target: within 1.1x of the first in wall time and process CPU).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${MANNA_BUILD:-build/release}
cmake --build "$build" --target boot_bench >/dev/null
if [ -n "${BOOT_CACHE_MIB:-}" ]; then
  "$build/bench/boot/boot_bench" "${BOOT_ROUNDS:-7}"
else
  BOOT_CACHE_MIB=0 "$build/bench/boot/boot_bench" "${BOOT_ROUNDS:-7}"
  BOOT_CACHE_MIB=512 "$build/bench/boot/boot_bench" "${BOOT_ROUNDS:-7}"
fi
