#!/usr/bin/env bash
# Creates a database with `creator create` from a corpus of real documents
# of mixed formats and, on the same corpus in the same run, indexes it with
# recollindex (recoll) and omindex (xapian-omega). Prints documents/s, MB/s,
# wall and CPU seconds, peak RSS and the size of each database + index
# against the corpus, then the ratios.
#
# usage: creator_bench SIZE_MB [WORK_FOLDER]   (run through the wrapper the
# build writes, which sets the program paths)
#
# The corpus is made reproducibly from documents installed by Debian
# packages: PDFs of texlive-latex-base-doc, HTML of python3.11-doc, text
# of dict-gcide (split into 1 MB files), Excel files of
# libspreadsheet-parseexcel-perl, DjVu books of libdjvulibre-dev, and Word
# and RTF files that LibreOffice (headless) makes from a fixed set of the
# HTML pages. Files are taken round-robin by format in sorted order; when
# every file is used and SIZE_MB is not reached, further rounds copy them
# again into folders of their own.
set -euo pipefail

size_mb="${1:?usage: creator_bench SIZE_MB [WORK_FOLDER]}"
work="${2:-${TMPDIR:-/tmp}/qelix-creator-bench}"
: "${CREATOR:?run through the creator_bench wrapper of the build}"
for tool in recollindex omindex xapian-delve /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (Debian: recoll, xapian-omega, xapian-tools, time)" >&2; exit 1; }
done
mkdir -p "$work"
corpus="$work/corpus-$size_mb"
# The peers' filters are scripts for the system's interpreters.
export PATH="/usr/bin:/bin:$PATH"

# --- the corpus -----------------------------------------------------------
make_pool() {
  local pool="$work/pool"
  [ -f "$pool/.done" ] && return
  rm -rf "$pool"
  mkdir -p "$pool/pdf" "$pool/html" "$pool/txt" "$pool/xls" "$pool/djvu" "$pool/doc" "$pool/rtf"
  find /usr/share/doc/texlive-doc -name '*.pdf' -size -40M | LC_ALL=C sort > "$pool/pdf.list"
  find /usr/share/doc/python3.11/html -name '*.html' | LC_ALL=C sort > "$pool/html.list"
  find /usr/share/doc/libspreadsheet-parseexcel-perl /usr/share/perl5/Spreadsheet \
       -name '*.xls' 2>/dev/null | LC_ALL=C sort > "$pool/xls.list" || true
  find /usr/share/doc/libdjvulibre-dev -name '*.djvu' | LC_ALL=C sort > "$pool/djvu.list"
  if [ -f /usr/share/dictd/gcide.dict.dz ]; then
    zcat /usr/share/dictd/gcide.dict.dz | split -b 1M -d -a 3 --additional-suffix=.txt - "$pool/txt/gcide-"
  fi
  ls "$pool"/txt/*.txt 2>/dev/null > "$pool/txt.list" || true
  # Word and RTF files made from the same 40 pages of the Python manual.
  if command -v soffice >/dev/null; then
    local pages="$pool/office-sources"
    mkdir -p "$pages"
    find /usr/share/doc/python3.11/html/library -name '*.html' -size +20k | LC_ALL=C sort | head -40 |
      while read -r f; do cp "$f" "$pages/$(basename "$f")"; done
    soffice --headless -env:UserInstallation="file://$work/lo-profile" \
      --convert-to "doc:MS Word 97" --outdir "$pool/doc" "$pages"/*.html >/dev/null 2>&1 || true
    soffice --headless -env:UserInstallation="file://$work/lo-profile" \
      --convert-to "rtf:Rich Text Format" --outdir "$pool/rtf" "$pages"/*.html >/dev/null 2>&1 || true
  fi
  ls "$pool"/doc/*.doc 2>/dev/null > "$pool/doc.list" || true
  ls "$pool"/rtf/*.rtf 2>/dev/null > "$pool/rtf.list" || true
  touch "$pool/.done"
}

make_corpus() {
  [ -f "$corpus/.done" ] && return
  make_pool
  rm -rf "$corpus"
  mkdir -p "$corpus"
  python3 - "$work/pool" "$corpus" "$size_mb" <<'PY'
import os, shutil, sys
pool, corpus, size_mb = sys.argv[1], sys.argv[2], int(sys.argv[3])
lists = {}
for kind in ["pdf", "html", "txt", "xls", "djvu", "doc", "rtf"]:
    path = os.path.join(pool, kind + ".list")
    if os.path.exists(path):
        files = [l.strip() for l in open(path) if l.strip()]
        if files:
            lists[kind] = files
if not lists:
    sys.exit("no source documents found")
target = size_mb * 1024 * 1024
total, round_no = 0, 0
while total < target:
    longest = max(len(v) for v in lists.values())
    for i in range(longest):
        for kind, files in lists.items():
            if i >= len(files) or total >= target:
                continue
            src = files[i]
            dst = os.path.join(corpus, "round%02d" % round_no, kind, "%05d-%s" % (i, os.path.basename(src)))
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            shutil.copyfile(src, dst)
            total += os.path.getsize(dst)
        if total >= target:
            break
    round_no += 1
print("corpus: %.1f MB in %d round(s)" % (total / 1048576, round_no))
PY
  touch "$corpus/.done"
}

make_corpus
corpus_bytes=$(find "$corpus" -type f ! -name .done -printf '%s\n' | awk '{s+=$1} END {print s}')
corpus_files=$(find "$corpus" -type f ! -name .done | wc -l)
echo "corpus: $corpus, $corpus_files files, $((corpus_bytes / 1048576)) MB"
find "$corpus" -type f ! -name .done | sed 's/.*\.//' | sort | uniq -c | awk '{printf "  %s %s\n", $2, $1}'
extensions="txt,pdf,html,htm,doc,rtf,xls,djvu"

# --- one measured run: wall s, CPU s, peak RSS kB from /usr/bin/time -v ---
declare -A wall cpu rss size docs
measure() {  # name, time-log [cpu-only]
  local log="$2"
  local w u s m
  w=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log" |
      awk -F: '{ if (NF==3) print $1*3600+$2*60+$3; else print $1*60+$2 }')
  u=$(awk -F': ' '/User time/ {print $2}' "$log")
  s=$(awk -F': ' '/System time/ {print $2}' "$log")
  m=$(awk -F': ' '/Maximum resident/ {print $2}' "$log")
  [ -z "${3:-}" ] && wall[$1]=$(awk -v a="${wall[$1]:-0}" -v b="$w" 'BEGIN {print (b > a ? b : a)}')
  cpu[$1]=$(awk -v a="${cpu[$1]:-0}" -v b="$u" -v c="$s" 'BEGIN {print a + b + c}')
  rss[$1]=$(( ${rss[$1]:-0} + m ))
}

# ours: the engine host runs under its own timer, the creator reaches it
export QELIX_HOME="$work/qelix-home"
rm -rf "$QELIX_HOME"
mkdir -p "$QELIX_HOME"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$INSTALLER" --program-folder "$DRAXIL_FOLDER" --vocabulary "$QELIX_VOCABULARY" \
  --creator "$CREATOR" --engine-host "$TORVANED" >/dev/null
/usr/bin/time -v -o "$work/torvaned.time" "$TORVANED" &
host_pid=$!
sleep 1
echo "running creator..."
/usr/bin/time -v -o "$work/creator.time" "$CREATOR" create --name Bench --sources "$corpus" \
  --extensions "$extensions" 2> "$work/creator.out" || { cat "$work/creator.out" >&2; }
# Stop the host itself (the timer's child), so the timer writes its report.
host=$(pgrep -P "$host_pid" || true)
[ -n "$host" ] && kill -TERM "$host"
wait "$host_pid" || true
measure qelix "$work/creator.time"
measure qelix "$work/torvaned.time" cpu-only
size[qelix]=$(du -sb "$QELIX_HOME/databases/Bench" | cut -f1)
docs[qelix]=$(grep -o 'Creating database  ([0-9]* documents)' "$work/creator.out" | grep -o '[0-9]*' | tail -1)
failed=$(grep -c '^[0-9][0-9]\.[0-9][0-9]\.[0-9]\{4\} .* /' "$QELIX_HOME/log.txt" || true)
docs[qelix]=$(( ${docs[qelix]:-0} - failed ))

# recoll, private configuration
conf="$work/recoll-conf"
rm -rf "$conf"
mkdir -p "$conf"
# Same priority as the others (recollindex lowers its own by default).
cat > "$conf/recoll.conf" <<CONF
topdirs = $corpus
loglevel = 1
idxniceprio = 0
CONF
echo "running recollindex..."
/usr/bin/time -v -o "$work/recoll.time" recollindex -c "$conf" -z > "$work/recoll.out" 2>&1 || true
measure recoll "$work/recoll.time"
size[recoll]=$(du -sb "$conf/xapiandb" | cut -f1)
docs[recoll]=$(xapian-delve "$conf/xapiandb" 2>/dev/null | awk -F'= ' '/number of documents/ {print $2}')

# omindex
omega_db="$work/omega-db"
rm -rf "$omega_db"
echo "running omindex..."
/usr/bin/time -v -o "$work/omindex.time" omindex --db "$omega_db" --url / "$corpus" > "$work/omindex.out" 2>&1 || true
measure omindex "$work/omindex.time"
size[omindex]=$(du -sb "$omega_db" | cut -f1)
docs[omindex]=$(xapian-delve "$omega_db" 2>/dev/null | awk -F'= ' '/number of documents/ {print $2}')

# --- figures -------------------------------------------------------------
echo
printf '%-9s %8s %9s %9s %9s %8s %10s %10s %9s\n' tool docs "wall s" "CPU s" "docs/s" "MB/s" "peak MB" "index MB" "index/%"
for t in qelix recoll omindex; do
  awk -v t="$t" -v d="${docs[$t]:-0}" -v w="${wall[$t]}" -v c="${cpu[$t]}" -v r="${rss[$t]}" \
      -v s="${size[$t]}" -v b="$corpus_bytes" 'BEGIN {
    if (w <= 0) w = 0.01
    printf "%-9s %8d %9.1f %9.1f %9.1f %8.2f %10.1f %10.1f %8.1f%%\n", t, d, w, c, d / w, b / 1048576 / w,
           r / 1024, s / 1048576, 100 * s / b }'
done
echo
for peer in recoll omindex; do
  awk -v p="$peer" -v wq="${wall[qelix]}" -v wp="${wall[$peer]}" -v cq="${cpu[qelix]}" -v cp="${cpu[$peer]}" \
      -v sq="${size[qelix]}" -v sp="${size[$peer]}" 'BEGIN {
    printf "qelix vs %-8s speed (wall) %.2fx, speed (CPU) %.2fx, index size %.2fx\n", p, wp / wq, cp / cq, sq / sp }'
done
echo "(peak MB of qelix is the creator plus the engine host; the aim is >= 1x both peers and >= 2x recollindex)"
