#!/usr/bin/env bash
# Download comparison: the manna downloader (SHA-256 verification and the
# rename into the cache included) beside `curl --parallel --parallel-max 10`,
# fetching the same file set (10,000 files, 512 MiB) from nginx on loopback
# with its usual worker count. In each of DOWNLOAD_RUNS rounds both run, one
# after the other, and the round's figure is the ratio of their wall times;
# printed are min/median/max of the ratios, of each tool's wall time and of
# manna's longest frame on the main thread. Targets: median ratio <= 0.6;
# no frame above 16 ms. With DOWNLOAD_ARIA2=1, aria2c -j 10 runs beside them
# for reference (at 10,000 files it takes minutes a round).
# Like curl, manna returns with the bundles in the page cache (it syncs only
# the small records that switch state, and the resource module re-checks each
# bundle before use).
set -euo pipefail
# DOWNLOAD_CPUS=10-14 pins nginx, manna and curl alike to those cores, so runs
# beside other work on the machine compare under the same conditions.
# DOWNLOAD_BASELINE=FILE, another build of assets_download_bench (the one
# before a change), runs in each round too, so before and after are measured
# in the same rounds.
if [ -n "${DOWNLOAD_CPUS:-}" ] && [ -z "${DOWNLOAD_PINNED:-}" ]; then
  exec env DOWNLOAD_PINNED=1 taskset -c "$DOWNLOAD_CPUS" bash "$0" "$@"
fi
cd "$(dirname "$0")/../.."
BUILD=${MANNA_BUILD:-build/release}
BENCH=$BUILD/bench/assets_download/assets_download_bench
COUNT=${DOWNLOAD_FILES:-10000}
TOTAL=${DOWNLOAD_BYTES:-$((512 * 1024 * 1024))}
RUNS=${DOWNLOAD_RUNS:-5}
NGINX=${NGINX:-/usr/sbin/nginx}

for tool in "$BENCH" "$NGINX" curl /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is missing (build with: cmake --preset release && cmake --build $BUILD)"
    exit 0
  fi
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/manna-download-bench-XXXXXX")
NGINX_PID=""
cleanup() {
  [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

python3 bench/assets_download/make_dataset.py "$WORK" "$COUNT" "$TOTAL"
# nginx's workers drop to an unprivileged user when started as root.
chmod -R a+rX "$WORK"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$WORK/nginx"
cat >"$WORK/nginx/nginx.conf" <<CONF
daemon off;
worker_processes auto;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  default_type application/octet-stream;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  server { listen 127.0.0.1:$port; root $WORK/www; }
}
CONF
"$NGINX" -p "$WORK/nginx/" -c "$WORK/nginx/nginx.conf" -e "$WORK/nginx/error.log" &
NGINX_PID=$!
base="http://127.0.0.1:$port/pkg"
up=0
for _ in $(seq 100); do
  if curl -s -o /dev/null "$base/"; then up=1 && break; fi
  sleep 0.05
done
if [ "$up" != 1 ]; then
  echo "skipped: nginx did not start ($(tail -1 "$WORK/nginx/error.log" 2>/dev/null))"
  exit 0
fi

# The same files for every tool; the served copies stay in the page cache.
cat "$WORK"/www/pkg/* >/dev/null
while read -r name size hash; do
  printf 'url = "%s/%s"\noutput = "%s"\n' "$base" "$name" "$name" >>"$WORK/curl.cfg"
  printf '%s/%s\n' "$base" "$name" >>"$WORK/aria2.txt"
done <"$WORK/list.txt"

# run LABEL COMMAND...: one timed run into a fresh output folder; appends
# "wall cpu" to $WORK/LABEL.times.
run() {
  local label=$1
  shift
  rm -rf "$WORK/out" && mkdir -p "$WORK/out"
  sync
  (cd "$WORK/out" && /usr/bin/time -f "%e %U %S" -o "$WORK/time.txt" "$@" >"$WORK/$label.out" 2>>"$WORK/stderr.txt")
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$WORK/time.txt" >>"$WORK/$label.times"
}

aria=""
if [ "${DOWNLOAD_ARIA2:-0}" = 1 ]; then aria=$(command -v aria2c || true); fi
for _ in $(seq "$RUNS"); do
  if [ -n "${DOWNLOAD_BASELINE:-}" ]; then
    run baseline "$DOWNLOAD_BASELINE" "$WORK/out/cache" "$base" "$WORK/list.txt"
  fi
  run manna "$PWD/$BENCH" "$WORK/out/cache" "$base" "$WORK/list.txt"
  grep -o 'longest frame [0-9.]*' "$WORK/manna.out" | awk '{ print $3 }' >>"$WORK/frames.times"
  run curl curl --parallel --parallel-max 10 -s -f -K "$WORK/curl.cfg"
  if [ -n "$aria" ]; then
    run aria2c aria2c -j 10 -q --file-allocation=none --allow-overwrite=true -i "$WORK/aria2.txt"
  fi
done

bytes=$(awk '{ s += $2 } END { print s }' "$WORK/list.txt")
files=$(wc -l <"$WORK/list.txt")
printf 'download of %d files, %.0f MiB from nginx on loopback (%d rounds%s)\n' \
  "$files" "$(echo "$bytes / 1048576" | bc -l)" "$RUNS" "${DOWNLOAD_CPUS:+, cores $DOWNLOAD_CPUS}"
python3 - "$WORK" "$([ -n "$aria" ] && echo 1 || echo 0)" "${DOWNLOAD_BASELINE:+1}" <<'PY'
import statistics, sys
work, aria, baseline = sys.argv[1], sys.argv[2] == "1", sys.argv[3] == "1"
def column(name, i=0):
    return [float(line.split()[i]) for line in open(f"{work}/{name}.times")]
def show(label, values, unit, target=None):
    values = sorted(values)
    line = (f"  {label:<34} min {values[0]:7.2f} / median {statistics.median(values):7.2f}"
            f" / max {values[-1]:7.2f} {unit}")
    if target is not None:
        met = statistics.median(values) <= target
        line += f"   (target: median <= {target}: {'met' if met else 'NOT met'})"
    print(line)
manna, curl = column("manna"), column("curl")
show("manna wall", manna, "s")
show("curl --parallel-max 10 wall", curl, "s")
show("manna / curl (per round)", [m / c for m, c in zip(manna, curl)], "x", 0.6)
if baseline:
    show("baseline / curl (per round)", [b / c for b, c in zip(column("baseline"), curl)], "x")
show("manna cpu / curl cpu", [m / c for m, c in zip(column("manna", 1), column("curl", 1))], "x")
show("manna's longest frame", column("frames"), "ms", 16)
if aria:
    show("manna / aria2c -j 10 (per round)", [m / a for m, a in zip(manna, column("aria2c"))], "x")
PY
echo "  manna's last run: $(cat "$WORK/manna.out")"
