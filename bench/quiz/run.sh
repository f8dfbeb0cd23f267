#!/usr/bin/env bash
# One headless frame with the quiz panel open over the playing background,
# beside the background alone (target: at most 50 us for the quiz frame).
set -euo pipefail
"${MANNA_BUILD:-build/release}/bench/quiz/quiz_bench" --benchmark_min_time=0.2 \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=false "$@"
