#!/usr/bin/env bash
# The list server's side: what thousands of starts cost a plain static web server. Debian's
# nginx on 127.0.0.1 with a generated configuration (ETag on, gzip for text/plain, Vary:
# Accept-Encoding) serves a list; bench/listserver_load (the program's own list download) makes
# STARTS starts in parallel batches for each case: a full download, a compressed one, and a
# start with an unchanged list (a 304 to the saved copy's validators). Prints, per case, the
# bytes on the wire per start (nginx's $bytes_sent plus $request_length), requests per second
# and the 50th and 99th percentile time of one start.
#
#   bench/listserver_load.sh [--starts N] [--batch N] [--list FILE] [--build DIR]
#
# Defaults: 2000 starts, batches of 100, the list a generated one of 400 stations (about 25 KB,
# the size of a real list). Installs nginx-light with apt-get when nginx is missing. Stops
# nginx and removes its temporary directory at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
starts=2000
batch=100
list=
build=$root/build
while [ $# -gt 0 ]; do
    case "$1" in
    --starts) starts=$2; shift 2 ;;
    --batch) batch=$2; shift 2 ;;
    --list) list=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    -h | --help) sed -n '2,15s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "usage: $0 [--starts N] [--batch N] [--list FILE] [--build DIR]" >&2; exit 2 ;;
    esac
done
driver=$build/bench/listserver_load
if [ ! -x "$driver" ]; then
    echo "$0: no driver at $driver: build it (cmake --build build --target listserver_load)" >&2
    exit 1
fi
if ! command -v nginx >/dev/null && [ ! -x /usr/sbin/nginx ]; then
    sudo=; [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get install -y nginx-light >/dev/null || { $sudo apt-get update >/dev/null &&
        $sudo apt-get install -y nginx-light >/dev/null; }
fi
nginx=$(command -v nginx || echo /usr/sbin/nginx)

dir=$(mktemp -d)
chmod 755 "$dir"
cleanup() {
    [ -f "$dir/nginx.pid" ] && kill "$(cat "$dir/nginx.pid")" 2>/dev/null || true
    sleep 0.3
    rm -rf "$dir"
}
trap cleanup EXIT
mkdir -p "$dir/www/plain" "$dir/tmp"
if [ -n "$list" ]; then
    cp "$list" "$dir/www/lista.txt"
else
    python3 - "$dir/www/lista.txt" <<'PY'
import sys
sections = ["BiH", "CG", "CRO", "MK", "SLO", "SRB", "OSTALI"]
lines = ["[INFO]", "Verzija=v1.1", "Info=Dobro dosli na Lumra Radio!", "Poruka=", "Visina=", "Sirina=",
         "[LINKS]", "Lumra Radio=https://www.lumra-radio.example/", "[Lumra]",
         "Lumra Jedan=http://stream.lumra-radio.example:8000/jedan.mp3"]
n = 0
for s in sections:
    lines.append("[%s]" % s)
    lines.append("\xa4 %s=" % s)
    for i in range(57):
        n += 1
        lines.append("Radio %s %d=http://radio%d.%s.example:8000/live.mp3|128" % (s, i, n, s.lower()))
open(sys.argv[1], "wb").write(("\r\n".join(lines) + "\r\n").encode("cp1250"))
PY
fi
cp "$dir/www/lista.txt" "$dir/www/plain/lista.txt"
chmod -R a+rX "$dir/www"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
user_line=
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat >"$dir/nginx.conf" <<CONF
$user_line
worker_processes 2;
pid $dir/nginx.pid;
error_log $dir/error.log warn;
events { worker_connections 4096; }
http {
    log_format wire '\$status \$bytes_sent \$request_length';
    access_log $dir/access.log wire;
    client_body_temp_path $dir/tmp; proxy_temp_path $dir/tmp; fastcgi_temp_path $dir/tmp;
    uwsgi_temp_path $dir/tmp; scgi_temp_path $dir/tmp;
    types { text/plain txt; }
    default_type text/plain;
    charset off;
    etag on;
    gzip on;
    gzip_types text/plain;
    gzip_min_length 256;
    gzip_comp_level 6;
    gzip_vary on;
    server {
        listen 127.0.0.1:$port;
        root $dir/www;
        # The same file without compression, for the full-download figure.
        location /plain/ { gzip off; }
    }
}
CONF
"$nginx" -p "$dir" -c "$dir/nginx.conf"
for _ in $(seq 50); do [ -f "$dir/nginx.pid" ] && break; sleep 0.1; done
base=http://127.0.0.1:$port
export no_proxy=127.0.0.1,localhost http_proxy= https_proxy=

size=$(stat -c %s "$dir/www/lista.txt")
echo "list: $size bytes; nginx $("$nginx" -v 2>&1 | sed 's/.*\///'); $starts starts per case in batches of $batch"
printf '%-22s %8s %8s %14s %8s %8s %8s\n' case starts failed "wire B/start" rps p50_ms p99_ms
run_case() {
    local name=$1 url=$2 mode=$3 before out
    before=$(wc -l <"$dir/access.log" 2>/dev/null || echo 0)
    out=$("$driver" "$url" "$starts" "$batch" "$mode") || true
    local failed rps p50 p99 wire
    failed=$(sed -n 's/.*failed=\([0-9]*\).*/\1/p' <<<"$out")
    rps=$(sed -n 's/.*rps=\([0-9.]*\).*/\1/p' <<<"$out")
    p50=$(sed -n 's/.*p50_ms=\([0-9.]*\).*/\1/p' <<<"$out")
    p99=$(sed -n 's/.*p99_ms=\([0-9.]*\).*/\1/p' <<<"$out")
    # The last STARTS requests are this case's (an "again" case seeds with one more first).
    wire=$(tail -n +"$((before + 1))" "$dir/access.log" | tail -n "$starts" |
        awk '{ sum += $2 + $3 } END { if (NR) printf "%.0f", sum / NR }')
    printf '%-22s %8s %8s %14s %8s %8s %8s\n' "$name" "$starts" "${failed:-?}" "${wire:-?}" \
        "${rps:-?}" "${p50:-?}" "${p99:-?}"
}
run_case "full download" "$base/plain/lista.txt" first
run_case "compressed download" "$base/lista.txt" first
run_case "unchanged list (304)" "$base/lista.txt" again
echo "aim: an unchanged list costs at most 1000 bytes on the wire per start"
