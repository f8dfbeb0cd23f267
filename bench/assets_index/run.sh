#!/usr/bin/env bash
# (b) manifest load and index beside simdjson, with peak memory; (c) a 4 KiB
# asset read from a cached bundle beside a raw pread. Prints figures and ratios.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin="${MANNA_BUILD:-build/release}/bench/assets_index/assets_index_bench"
if [ ! -x "$bin" ]; then
  echo "missing $bin: build the release preset first (make bench)" >&2
  exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bin" --write-manifest "$tmp/bench.manifest"
echo "-- peak memory (target for manna: at most 64 MiB)"
peak="$(dirname "$bin")/assets_manifest_peak"
for which in manna simdjson nlohmann; do "$peak" $which "$tmp/bench.manifest"; done
echo "-- time"
"$bin"
