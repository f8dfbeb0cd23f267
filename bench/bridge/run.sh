#!/usr/bin/env bash
# The bridge benchmarks, and the ratio of the facade call to the raw JNI call.
# Each benchmark runs several times and the medians are compared: single runs
# on a busy machine differ by more than the margins the targets leave. The
# facade and raw calls run interleaved, so that a change in the machine's load
# weighs on both alike. The drain benchmarks run in their fixed order: the
# bridge-only one replaces the host's callback proxy for good.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${MANNA_BUILD:-build/release}
reps=${MANNA_BENCH_REPETITIONS:-5}
cmake --build "$build" --target bridge_bench >/dev/null
calls=$(mktemp)
drains=$(mktemp)
common=(--benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true
        --benchmark_out_format=json)
"$build/bench/bridge/bridge_bench" "${common[@]}" --benchmark_out="$calls" \
    --benchmark_filter='NamedOperationTwoStrings|RawJniSameHostMethod' \
    --benchmark_enable_random_interleaving=true
"$build/bench/bridge/bridge_bench" "${common[@]}" --benchmark_out="$drains" \
    --benchmark_filter='DrainThousandHostEvents'
python3 - "$calls" "$drains" "$reps" <<'PY'
import json, sys
reps = int(sys.argv[3])
suffix = "_median" if reps > 1 else ""
runs = {}
for path in sys.argv[1:3]:
    runs.update({b["name"]: b for b in json.load(open(path))["benchmarks"]})
def run(name):
    return runs[name + suffix]
named = run("NamedOperationTwoStrings")["real_time"]
raw = run("RawJniSameHostMethod")["real_time"]
drain = run("DrainThousandHostEventsFromEightThreads")
own = run("DrainThousandHostEventsBridgeOnly")
how = f"medians of {reps} runs" if reps > 1 else "one run"
print(f"facade / raw JNI: {named / raw:.2f} (target <= 1.5; {how})")
print(f"drain of 1000 events, ad router and A/B listener registered: "
      f"{drain['real_time']:.1f} {drain['time_unit']} per frame (target <= 500 us)")
print(f"  the bridge alone: {own['real_time']:.1f} {own['time_unit']} per frame")
PY
rm -f "$calls" "$drains"
