#!/usr/bin/env bash
# One headless frame of the background during its opening (target: at most 50 us).
set -euo pipefail
"${MANNA_BUILD:-build/release}/bench/background/background_bench" --benchmark_min_time=0.2 "$@"
