#!/usr/bin/env bash
# The quiz with the store on disk, in rounds: the longest frame of its series
# and the frame that opens the panel, beside the background alone (targets:
# 50 us and 1 ms). Then one headless frame with the quiz panel open over the
# playing background, beside the background alone. QUIZ_ROUNDS sets the rounds.
set -euo pipefail
"${MANNA_BUILD:-build/release}/bench/quiz/quiz_bench" --benchmark_min_time=0.2 \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=false "$@"
