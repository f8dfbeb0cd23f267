#!/usr/bin/env bash
# Download comparison: the manna downloader (SHA-256 verification and the
# rename into the cache included) beside `curl --parallel --parallel-max 10`
# and `aria2c -j 10`, fetching the same file set (1,024 files, 512 MiB) from
# nginx on loopback. Prints the median wall and CPU seconds of each over
# DOWNLOAD_RUNS runs, and the ratios. Target: manna wall <= 1.25 x curl wall.
# Like curl and aria2c, manna returns with the bundles in the page cache (it
# syncs only the small records that switch state, and the resource module
# re-checks each bundle before use); the line "curl+sync" (curl, then sync)
# shows what writing the whole set to disk would cost.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${MANNA_BUILD:-build/release}
BENCH=$BUILD/bench/assets_download/assets_download_bench
COUNT=${DOWNLOAD_FILES:-1024}
TOTAL=${DOWNLOAD_BYTES:-$((512 * 1024 * 1024))}
RUNS=${DOWNLOAD_RUNS:-3}
NGINX=${NGINX:-/usr/sbin/nginx}

for tool in "$BENCH" "$NGINX" curl aria2c /usr/bin/time; do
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
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$WORK/nginx"
cat >"$WORK/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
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

for _ in $(seq "$RUNS"); do
  run manna "$PWD/$BENCH" "$WORK/out/cache" "$base" "$WORK/list.txt"
  run curl curl --parallel --parallel-max 10 -s -f -K "$WORK/curl.cfg"
  run curl_sync bash -c 'curl --parallel --parallel-max 10 -s -f -K "$1" && sync' _ "$WORK/curl.cfg"
  run aria2c aria2c -j 10 -q --file-allocation=none --allow-overwrite=true -i "$WORK/aria2.txt"
done

median() { sort -n "$WORK/$1.times" | awk '{ a[NR] = $0 } END { print a[int((NR + 1) / 2)] }'; }
read -r manna_wall manna_cpu <<<"$(median manna)"
read -r curl_wall curl_cpu <<<"$(median curl)"
read -r sync_wall sync_cpu <<<"$(median curl_sync)"
read -r aria_wall aria_cpu <<<"$(median aria2c)"
bytes=$(awk '{ s += $2 } END { print s }' "$WORK/list.txt")
files=$(wc -l <"$WORK/list.txt")

printf 'download of %d files, %.0f MiB from nginx on loopback (median of %d runs)\n' \
  "$files" "$(echo "$bytes / 1048576" | bc -l)" "$RUNS"
printf '  %-9s wall %6.2f s   cpu %6.2f s\n' manna "$manna_wall" "$manna_cpu" \
  curl "$curl_wall" "$curl_cpu" curl+sync "$sync_wall" "$sync_cpu" aria2c "$aria_wall" "$aria_cpu"
ratio() { echo "$1 / $2" | bc -l; }
printf '  manna / curl:   wall %.2fx  cpu %.2fx\n' "$(ratio "$manna_wall" "$curl_wall")" "$(ratio "$manna_cpu" "$curl_cpu")"
printf '  manna / curl+sync: wall %.2fx\n' "$(ratio "$manna_wall" "$sync_wall")"
printf '  manna / aria2c: wall %.2fx  cpu %.2fx\n' "$(ratio "$manna_wall" "$aria_wall")" "$(ratio "$manna_cpu" "$aria_cpu")"
echo "  manna's last run: $(cat "$WORK/manna.out")"
if [ "$(echo "$manna_wall <= 1.25 * $curl_wall" | bc -l)" = 1 ]; then
  echo "  target (manna wall <= 1.25 x curl wall): met"
else
  echo "  target (manna wall <= 1.25 x curl wall): missed"
fi
