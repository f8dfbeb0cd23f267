#!/usr/bin/env bash
# Manifest read beside simdjson (time per round, peak memory at 100,000 and
# 1,000,000 assets), synchronous 4 KiB loads beside a raw pread, and loads of
# compressed 4 KiB text assets beside pread + ZSTD_decompressDCtx.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${MANNA_BUILD:-build/release}
cmake --build "$build" --target assets_index_bench assets_manifest_peak >/dev/null
bin="$build/bench/assets_index/assets_index_bench"
peak="$build/bench/assets_index/assets_manifest_peak"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bin" manifest "${INDEX_ROUNDS:-15}"
"$bin" --write-manifest "$tmp/100k.manifest" 100000 10000
"$bin" --write-manifest "$tmp/1m.manifest" 1000000 100000
echo "-- peak memory (target: at most 64 MiB at 100,000 assets; under 5x the manifest at 1,000,000)"
for file in 100k 1m; do
  for which in manna simdjson; do "$peak" $which "$tmp/$file.manifest"; done
done
"$bin" loads "${INDEX_ROUNDS:-15}"
"$bin" compressed-loads "${INDEX_ROUNDS:-15}"
