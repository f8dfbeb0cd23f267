#!/usr/bin/env bash
# Runs fuzz targets of the fuzz build (make fuzz) for a while each, at most
# JOBS at a time: scripts/fuzz.sh SECONDS [TARGET...] (all targets without
# names). Each target grows its own corpus under build/fuzz/corpus/<target>,
# seeded from fuzz/corpus/<target>; a crash lands in build/fuzz/crashes/ and
# belongs in fuzz/corpus/<target>/ once fixed. Logs: build/fuzz/logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: scripts/fuzz.sh SECONDS [TARGET...]}
shift
JOBS=${JOBS:-4}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*Fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
mkdir -p build/fuzz/corpus build/fuzz/crashes build/fuzz/logs
run() {
  local target=$1
  mkdir -p "build/fuzz/corpus/$target"
  "build/fuzz/fuzz/$target" "build/fuzz/corpus/$target" "fuzz/corpus/$target" \
    -max_total_time="$seconds" -max_len="${MAX_LEN:-16384}" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/crashes/$target-" >"build/fuzz/logs/$target.log" 2>&1
}
status=0
pids=()
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n || status=1; done
  run "$target" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for target in "${targets[@]}"; do
  log="build/fuzz/logs/$target.log"
  printf '%-22s %s%s\n' "$target" "$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$log" | tail -1 | \
    sed -E 's/^#([0-9]+)[^c]*cov: ([0-9]+) ft: ([0-9]+).*/runs \1, edges \2, features \3/')" \
    "$(grep -q 'ERROR\|deadly signal\|Timeout\|out-of-memory' "$log" && echo '  FAILED, see '"$log")"
done
exit $status
