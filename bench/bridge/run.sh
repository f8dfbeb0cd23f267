#!/usr/bin/env bash
# The bridge benchmarks, and the ratio of the facade call to the raw JNI call.
# Each benchmark runs several times and the medians are compared: single runs
# on a busy machine differ by more than the margins the targets leave.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${MANNA_BUILD:-build/release}
reps=${MANNA_BENCH_REPETITIONS:-5}
cmake --build "$build" --target bridge_bench >/dev/null
out=$(mktemp)
"$build/bench/bridge/bridge_bench" --benchmark_repetitions="$reps" \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$out" --benchmark_out_format=json
python3 - "$out" "$reps" <<'PY'
import json, sys
reps = int(sys.argv[2])
suffix = "_median" if reps > 1 else ""
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def run(name):
    return runs[name + suffix]
named = run("NamedOperationTwoStrings")["real_time"]
raw = run("RawJniSameHostMethod")["real_time"]
drain = run("DrainThousandHostEventsFromEightThreads")
own = run("DrainThousandHostEventsBridgeOnly")
how = f"median of {reps} runs" if reps > 1 else "one run"
print(f"facade / raw JNI: {named / raw:.2f} (target <= 1.5; {how})")
print(f"drain of 1000 events, ad router and A/B listener registered: "
      f"{drain['real_time']:.1f} {drain['time_unit']} per frame (target <= 500 us)")
print(f"  the bridge alone: {own['real_time']:.1f} {own['time_unit']} per frame")
PY
rm -f "$out"
