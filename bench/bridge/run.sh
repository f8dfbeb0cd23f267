#!/usr/bin/env bash
# The bridge benchmarks, and the ratio of the facade call to the raw JNI call.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${MANNA_BUILD:-build/release}
cmake --build "$build" --target bridge_bench >/dev/null
out=$(mktemp)
"$build/bench/bridge/bridge_bench" --benchmark_out="$out" --benchmark_out_format=json
python3 - "$out" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
named = runs["NamedOperationTwoStrings"]["real_time"]
raw = runs["RawJniSameHostMethod"]["real_time"]
drain = runs["DrainThousandHostEventsFromEightThreads"]
print(f"facade / raw JNI: {named / raw:.2f} (target <= 1.5)")
print(f"drain of 1000 events: {drain['real_time']:.1f} {drain['time_unit']} per frame (target <= 500 us)")
own = runs["DrainThousandHostEventsBridgeOnly"]
print(f"  of which the bridge alone: {own['real_time']:.1f} {own['time_unit']} per frame")
PY
rm -f "$out"
