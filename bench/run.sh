#!/usr/bin/env bash
# Runs every benchmark area's script (bench/<area>/run.sh) against the release build.
set -euo pipefail
cd "$(dirname "$0")/.."
export MANNA_BUILD=${MANNA_BUILD:-build/release}
for script in bench/*/run.sh; do
  echo "== ${script%/run.sh}"
  bash "$script"
done
