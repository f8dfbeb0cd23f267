#!/usr/bin/env bash
# The frame in which the game starts with the Java host: `manna run
# --until-start` on the sample content (the reference host in the embedded
# JVM, as `make run` starts it), in a fresh process each round. The run's
# longest frame on the main thread is that frame, where the game logic
# initialises the bridge, asks for an ad, starts the device services and opens
# the quiz (target: none above 16 ms). STARTFRAME_ROUNDS sets the rounds (50:
# a stall on a busy disk shows only in some of them).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${MANNA_BUILD:-build/release}
cmake --build "$build" --target manna_cli GameLogic manna_host_jar sample_package >/dev/null
rounds=${STARTFRAME_ROUNDS:-50}
frames=()
for ((round = 0; round < rounds; round++)); do
  if ! output=$("$build/src/app/manna" run --until-start 2>&1); then
    printf 'startframe: manna run --until-start failed:\n%s\n' "$output" >&2
    exit 1
  fi
  frame=$(sed -n 's/^manna run: longest frame \([0-9.]*\) ms.*/\1/p' <<<"$output")
  if [[ -z $frame ]]; then
    printf 'startframe: no longest-frame line in the output:\n%s\n' "$output" >&2
    exit 1
  fi
  frames+=("$frame")
done
printf '%s\n' "${frames[@]}" | sort -n | awk -v n="$rounds" '
  { v[NR] = $1 }
  END {
    median = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    printf "  %-44s min %8.3f / median %8.3f / max %8.3f ms   (target: max <= 16: %s)\n",
           "longest frame of the game start, Java host", v[1], median, v[n],
           v[n] <= 16 ? "met" : "NOT met"
  }'
