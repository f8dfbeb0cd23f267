#!/usr/bin/env bash
# The bridge benchmarks: the facade call beside the raw JNI call (medians of
# several runs, interleaved, so that a change in the machine's load weighs on
# both alike), then the host events' drain with the producers sending
# (per-round figures, see HostEventsDrain.cpp).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${MANNA_BUILD:-build/release}
reps=${MANNA_BENCH_REPETITIONS:-5}
cmake --build "$build" --target bridge_bench bridge_drain_bench >/dev/null
calls=$(mktemp)
trap 'rm -f "$calls"' EXIT
"$build/bench/bridge/bridge_bench" --benchmark_repetitions="$reps" \
    --benchmark_report_aggregates_only=true --benchmark_out_format=json \
    --benchmark_out="$calls" --benchmark_enable_random_interleaving=true
python3 - "$calls" "$reps" <<'PY'
import json, sys
reps = int(sys.argv[2])
suffix = "_median" if reps > 1 else ""
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
named = runs["NamedOperationTwoStrings" + suffix]["real_time"]
raw = runs["RawJniSameHostMethod" + suffix]["real_time"]
how = f"medians of {reps} runs" if reps > 1 else "one run"
print(f"facade / raw JNI: {named / raw:.2f} (target <= 1.5; {how})")
PY
"$build/bench/bridge/bridge_drain_bench" "${DRAIN_ROUNDS:-7}"
