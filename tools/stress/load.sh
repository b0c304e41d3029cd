#!/usr/bin/env bash
# Load test of the engine host and its document server, with the real
# programs in a private QELIX_HOME:
#   - CLIENTS processes of `qelix-stress load` (searches, page reads, record
#     writes, stored-file reads) for MINUTES;
#   - wrk with 256 connections on a stored file of the document server, a
#     fresh token every 20 s;
#   - 1 000 idle connections holding half a request (half_open.py).
# Prints the host's resident memory, threads and descriptors every minute,
# the calls and failures of the clients, wrk's requests, non-2xx replies and
# socket errors, and the host's threads and descriptors before and after.
#   tools/stress/load.sh [--build DIR] [--minutes N] [--clients N] [--vocabulary FILE]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../../build" minutes=10 clients=16 vocabulary="$HOME/.local/share/qelix/global.vcz"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --minutes) minutes="$2"; shift 2 ;;
    --clients) clients="$2"; shift 2 ;;
    --vocabulary) vocabulary="$2"; shift 2 ;;
    *) echo "usage: load.sh [--build DIR] [--minutes N] [--clients N] [--vocabulary FILE]" >&2; exit 2 ;;
  esac
done
command -v wrk > /dev/null || { echo "load.sh: wrk is needed (bash scripts/install-deps.sh bench)" >&2; exit 2; }
program() { find "$build" -type f -name "$1" -perm -u+x | head -1; }
stress="$(program qelix-stress)" creator="$(program creator)" fendrel="$(program fendrel)"
host_program="$(program torvaned)" library="$(dirname "$(find "$build" -name libdraxil.so | head -1)")"

root="$(mktemp -d "${TMPDIR:-/tmp}/qelix-load.XXXXXX")"
export QELIX_HOME="$root/home" XDG_RUNTIME_DIR="$root/run"
mkdir -m 700 "$QELIX_HOME" "$XDG_RUNTIME_DIR"
host_pid() { pgrep -f "torvaned.*$XDG_RUNTIME_DIR" | head -1; }
cleanup() {
  pkill -TERM -f "torvaned.*$XDG_RUNTIME_DIR" 2> /dev/null || true
  sleep 1
  [ -n "${KEEP:-}" ] && echo "kept $root" || rm -rf "$root"
}
trap cleanup EXIT

"$(program qelix-install)" --program-folder "$library" --vocabulary "$vocabulary" \
  --engine-host "$host_program" --creator "$creator" > /dev/null
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
"$stress" http-port "$port"

# The database: 2 000 short texts, and one stored picture for the HTTP load.
mkdir -p "$root/docs"
python3 - "$root/docs" << 'PY'
import sys
words = ["river", "stone", "bridge", "harbour", "barrel", "garden", "ferry", "lantern", "meadow", "tower"]
for n in range(2000):
    text = " ".join(words[(n + i * 7) % 10] for i in range(50 + n % 400))
    open(f"{sys.argv[1]}/doc{n:04}.txt", "w").write(f"Document {n}. {text}\n")
PY
"$creator" create --name L --sources "$root/docs" --extensions txt > /dev/null
"$stress" write L-w "$QELIX_HOME/databases/L-w/L-w.kvr" 1 > /dev/null
head -c 65536 /dev/urandom > "$root/picture.png"
"$fendrel" store --db L "$root/picture.png" > /dev/null
pid="$(host_pid)"
[ -n "$pid" ] || { echo "load.sh: no engine host runs" >&2; exit 1; }

state() {  # rss_kb threads fds
  local rss threads
  rss="$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")"
  threads="$(awk '/^Threads/ {print $2}' "/proc/$pid/status")"
  echo "$rss $threads $(ls "/proc/$pid/fd" | wc -l)"
}
read -r _ base_threads base_fds <<< "$(state)"
echo "host $pid before: $(state | awk '{printf "%.1f MB, %d threads, %d descriptors", $1/1024, $2, $3}')"
seconds=$((minutes * 60))
python3 "$here/half_open.py" "$port" "${HALF_OPEN:-1000}" "$seconds" > "$root/half_open.txt" &
half_open=$!
for i in $(seq "$clients"); do
  # A little longer than the HTTP load: the database stays open (and its
  # files served) until wrk has finished.
  "$stress" load L $((seconds + 10)) > "$root/client-$i.txt" 2>&1 &
done
# Stored files are served while a client has their database open; the
# picture was stored under its full path.
picture="${root#/}/picture.png"
sleep 2
curl -sf -o /dev/null "$("$stress" url L "$picture")" ||
  { echo "load.sh: the document server does not serve $picture" >&2; exit 1; }
(
  end=$((SECONDS + seconds))
  while [ $SECONDS -lt $end ]; do
    slice=$((end - SECONDS < 20 ? end - SECONDS : 20))
    wrk -c 256 -t 2 -d "${slice}s" "$("$stress" url L "$picture")" >> "$root/wrk.txt" 2>&1 || true
  done
) &
http=$!
for minute in $(seq "$minutes"); do
  sleep 60
  echo "minute $minute: $(state | awk '{printf "%.1f MB, %d threads, %d descriptors", $1/1024, $2, $3}')"
done
wait "$http" "$half_open" || true
for i in $(seq "$clients"); do wait -n 2> /dev/null || true; done
sleep 3

calls=0 failed=0
for f in "$root"/client-*.txt; do
  read -r c fl <<< "$(awk '/^calls/ {print $2, $4}' "$f")"
  calls=$((calls + ${c:-0})) failed=$((failed + ${fl:-1}))
  grep '^failed' "$f" | head -3 || true
done
requests="$(awk '/requests in/ {s += $1} END {print s + 0}' "$root/wrk.txt")"
non2xx="$(awk '/Non-2xx/ {s += $NF} END {print s + 0}' "$root/wrk.txt")"
errors="$(awk '/Socket errors/ {gsub(",", ""); s += $4 + $6 + $8 + $10} END {print s + 0}' "$root/wrk.txt")"
cat "$root/half_open.txt"
echo "engine clients: $clients for $minutes min, $calls calls, $failed failed"
echo "document server: $requests requests, $non2xx non-2xx, $errors socket errors (connect/read/write/timeout)"
read -r _ threads fds <<< "$(state)"
echo "host after: $(state | awk '{printf "%.1f MB, %d threads, %d descriptors", $1/1024, $2, $3}') (before: $base_threads threads, $base_fds descriptors)"
[ "$failed" -eq 0 ] && [ "$non2xx" -eq 0 ] && [ "$errors" -eq 0 ] && [ "$threads" -le "$base_threads" ] && [ "$fds" -le "$base_fds" ]
