#!/usr/bin/env bash
# Analytics commits: pooled record against building the text from scratch.
set -euo pipefail
"${MANNA_BUILD:-build/release}/bench/analytics/analytics_bench" --benchmark_min_time=0.2 "$@"
