#!/usr/bin/env bash
# Update cost, raw bundles beside compressed bundles with patches: builds the
# sample module twice out of tree against the installed SDK (the second time
# with one function of GameMgr.cpp changed), then runs assets_update_bench on
# the sample package with each (and on a 100-bundle package it makes itself).
# The modules are built as `make build` builds the landed sample (Debug, about
# 2.6 MB); MODULE_BUILD_TYPE=Release measures a release module instead.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${MANNA_BUILD:-build/release}
cmake --build "$BUILD" --target assets_update_bench manna_cli sample_package >/dev/null
WORK=$(mktemp -d "${TMPDIR:-/tmp}/manna-update-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cmake --install "$BUILD" --prefix "$WORK/sdk" >/dev/null
"$WORK/sdk/bin/manna" keygen --out "$WORK/keys" >/dev/null
for v in 1 2; do
  mkdir -p "$WORK/src$v"
  cp -r content/module content/package "$WORK/src$v/"
done
# One function changed: the module's OnDestroy logs a line more.
python3 - "$WORK/src2/module/GameMgr.cpp" <<'PY'
import sys
path = sys.argv[1]
text = open(path).read()
old = "    *alive_ = false;\n"
assert old in text
open(path, "w").write(text.replace(old, old + '    manna::framework::Log::Info("[GameMgr] Destroyed");\n', 1))
PY
for v in 1 2; do
  cmake -S "$WORK/src$v/module" -B "$WORK/b$v" -DCMAKE_PREFIX_PATH="$WORK/sdk" \
    -DSIGNING_KEY="$WORK/keys/package-signing.key" -DCMAKE_BUILD_TYPE="${MODULE_BUILD_TYPE:-Debug}" >/dev/null
  cmake --build "$WORK/b$v" >/dev/null
done
m1=$(find "$WORK/b1" -name GameLogic.dll -path '*Code*' | head -1)
m2=$(find "$WORK/b2" -name GameLogic.dll -path '*Code*' | head -1)
echo "module v1: $(stat -c %s "$m1") bytes, v2: $(stat -c %s "$m2") bytes, $(cmp -l "$m1" "$m2" 2>/dev/null | wc -l) bytes differ"
"$BUILD/bench/assets_update/assets_update_bench" "$WORK/run" "$BUILD/content/package" "$m1" "$m2" \
  "${UPDATE_ROUNDS:-5}"
