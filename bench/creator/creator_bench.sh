#!/usr/bin/env bash
# Creates a database with `creator create` from a corpus of real documents
# of mixed formats and, on the same corpus in the same run, indexes it with
# recollindex (recoll) and omindex (xapian-omega). Prints documents/s, MB/s,
# wall and CPU seconds, peak RSS and the size of each database + index
# against the corpus, the ratios and the load average during each run; the
# figures are kept in WORK_FOLDER/results-SIZE_MB.txt.
#
# usage: creator_bench SIZE_MB [WORK_FOLDER]   (run through the wrapper the
# build writes, which sets the program paths)
#
# The corpus is made reproducibly from documents installed by the Debian
# packages named in corpus_packages below: PDFs of the TeX Live
# documentation packages (English, German, Russian...), HTML of
# python3.11-doc and of debian-handbook (English and Russian), text of
# dict-gcide (split into 1 MB files), Russian manual pages of manpages-ru
# rendered to Windows-1251 text, Excel files of
# libspreadsheet-parseexcel-perl, DjVu books of libdjvulibre-dev, and Word,
# RTF and PowerPoint files that LibreOffice (headless) makes from fixed sets
# of the Python manual's pages and of the Russian manual pages. Files are
# taken round-robin by format in sorted order; when every file is used and
# SIZE_MB is not reached, further rounds copy them again into folders of
# their own (the corpus line says how many MB are such repeats).
set -euo pipefail

size_mb="${1:?usage: creator_bench SIZE_MB [WORK_FOLDER]}"
work="${2:-${TMPDIR:-/tmp}/qelix-creator-bench}"
: "${CREATOR:?run through the creator_bench wrapper of the build}"
here="$(cd "$(dirname "$0")" && pwd)"
# The peers and tools of the benchmarks (scripts/debian-packages-bench.txt).
"$here/../../scripts/install-deps.sh" bench
for tool in recollindex omindex xapian-delve /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (Debian: recoll, xapian-omega, xapian-tools, time)" >&2; exit 1; }
done
# The documents of the corpus. They are large, so the build's package list
# does not carry them; the benchmark installs what is missing.
corpus_packages=(texlive-latex-base-doc texlive-latex-recommended-doc texlive-science-doc
  texlive-pictures-doc texlive-publishers-doc texlive-pstricks-doc texlive-lang-cyrillic
  python3.11-doc debian-handbook dict-gcide manpages-ru libspreadsheet-parseexcel-perl
  libdjvulibre-dev groff-base libreoffice-writer-nogui libreoffice-impress-nogui)
missing=()
for pkg in "${corpus_packages[@]}"; do
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null)" = installed ] || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "missing corpus packages: ${missing[*]}" >&2; exit 1; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "${missing[@]}" >/dev/null
fi
mkdir -p "$work"
corpus="$work/corpus-$size_mb"
# The peers' filters are scripts for the system's interpreters.
export PATH="/usr/bin:/bin:$PATH"

# --- the corpus -----------------------------------------------------------
pool_version=2  # raise when the pool's make-up changes, so old pools are rebuilt

office() {  # format:filter, output folder, inputs...
  local to="$1" out="$2"
  shift 2
  mkdir -p "$out"
  soffice --headless -env:UserInstallation="file://$work/lo-profile" \
    --convert-to "$to" --outdir "$out" "$@" >/dev/null 2>&1 || true
}

make_pool() {
  local pool="$work/pool"
  [ "$(cat "$pool/.done" 2>/dev/null)" = "$pool_version" ] && return
  rm -rf "$pool"
  mkdir -p "$pool/txt" "$pool/ru"
  find /usr/share/doc/texlive-doc -name '*.pdf' -size -40M | LC_ALL=C sort > "$pool/pdf.list"
  { find /usr/share/doc/python3.11/html -name '*.html' | LC_ALL=C sort
    find /usr/share/doc/debian-handbook/html/en-US /usr/share/doc/debian-handbook/html/ru-RU \
      -name '*.html' | LC_ALL=C sort; } > "$pool/html.list"
  find /usr/share/doc/libspreadsheet-parseexcel-perl /usr/share/perl5/Spreadsheet \
       -name '*.xls' 2>/dev/null | LC_ALL=C sort > "$pool/xls.list" || true
  find /usr/share/doc/libdjvulibre-dev -name '*.djvu' | LC_ALL=C sort > "$pool/djvu.list"
  zcat /usr/share/dictd/gcide.dict.dz | split -b 1M -d -a 3 --additional-suffix=.txt - "$pool/txt/gcide-"
  ls "$pool"/txt/*.txt > "$pool/txt.list"
  # Russian manual pages as Windows-1251 text, the usual code page of
  # Russian plain-text documents.
  local page name
  find /usr/share/man/ru -name '*.gz' | LC_ALL=C sort | while read -r page; do
    name=$(basename "$page" .gz)
    zcat "$page" | preconv -e utf-8 2>/dev/null | groff -t -man -Tutf8 -P -cbou 2>/dev/null |
      iconv -c -f utf-8 -t cp1251 > "$pool/ru/$name.txt" || true
    [ -s "$pool/ru/$name.txt" ] || rm -f "$pool/ru/$name.txt"
  done
  ls "$pool"/ru/*.txt > "$pool/ru.list"
  # Word and RTF files from the first 120 larger pages of the Python
  # library manual, PowerPoint files from the next 100 and from the Russian
  # manual pages of sections 1 and 8 (one slide per section).
  local pages="$pool/office-sources" slides="$pool/slide-sources"
  mkdir -p "$pages/word" "$pages/ppt" "$slides"
  find /usr/share/doc/python3.11/html/library -name '*.html' -size +20k | LC_ALL=C sort | head -220 |
    awk -v w="$pages/word" -v p="$pages/ppt" '{ print $0 "\t" (NR <= 120 ? w : p) }' |
    while IFS=$'\t' read -r f to; do cp "$f" "$to/"; done
  for page in /usr/share/man/ru/man1/*.gz /usr/share/man/ru/man8/*.gz; do
    name=$(basename "$page" .gz)
    zcat "$page" | preconv -e utf-8 2>/dev/null | groff -t -man -Tutf8 -P -cbou 2>/dev/null \
      > "$pages/ppt/$name-ru.txt" || true
    [ -s "$pages/ppt/$name-ru.txt" ] || rm -f "$pages/ppt/$name-ru.txt"
  done
  python3 "$here/make_presentations.py" "$slides" "$pages"/ppt/*
  office "doc:MS Word 97" "$pool/doc" "$pages"/word/*.html
  office "rtf:Rich Text Format" "$pool/rtf" "$pages"/word/*.html
  office "ppt:MS PowerPoint 97" "$pool/ppt" "$slides"/*.fodp
  local kind
  for kind in doc rtf ppt; do
    ls "$pool/$kind"/*."$kind" 2>/dev/null > "$pool/$kind.list" || true
  done
  echo "$pool_version" > "$pool/.done"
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
for kind in ["pdf", "html", "txt", "ru", "xls", "djvu", "doc", "rtf", "ppt"]:
    path = os.path.join(pool, kind + ".list")
    if os.path.exists(path):
        files = [l.strip() for l in open(path) if l.strip()]
        if files:
            lists[kind] = files
if not lists:
    sys.exit("no source documents found")
target = size_mb * 1024 * 1024
total, repeated, round_no = 0, 0, 0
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
            if round_no > 0:
                repeated += os.path.getsize(dst)
        if total >= target:
            break
    round_no += 1
print("corpus: %.1f MB in %d round(s), %.1f MB of them repeats" % (total / 1048576, round_no, repeated / 1048576))
PY
  touch "$corpus/.done"
}

make_corpus
results="$work/results-$size_mb.txt"
exec > >(tee "$results")
corpus_bytes=$(find "$corpus" -type f ! -name .done -printf '%s\n' | awk '{s+=$1} END {print s}')
corpus_files=$(find "$corpus" -type f ! -name .done | wc -l)
repeat_bytes=$(find "$corpus" -type f -path "$corpus/round*" ! -path "$corpus/round00/*" -printf '%s\n' |
  awk '{s+=$1} END {print s + 0}')
echo "corpus: $corpus, $corpus_files files, $((corpus_bytes / 1048576)) MB, of them $((repeat_bytes / 1048576)) MB repeated files"
find "$corpus" -type f ! -name .done -printf '%s %f\n' | sed 's/ .*\./ /' |
  awk '{n[$2]++; s[$2]+=$1} END {for (k in n) printf "  %-5s %6d files %8.1f MB\n", k, n[k], s[k] / 1048576}' | sort
extensions="txt,pdf,html,htm,doc,rtf,xls,ppt,djvu"

# --- the machine is shared: the mean load average while each tool runs ----
declare -A load
load_pid=""
watch_load() {  # name
  local log="$work/load-$1.log"
  : > "$log"
  (while :; do cut -d' ' -f1 /proc/loadavg; sleep 5; done) > "$log" &
  load_pid=$!
}
end_load() {  # name
  kill "$load_pid" 2>/dev/null || true
  wait "$load_pid" 2>/dev/null || true
  load[$1]=$(awk '{s+=$1; n++} END {printf "%.1f", n ? s / n : 0}' "$work/load-$1.log")
}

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
watch_load qelix
/usr/bin/time -v -o "$work/creator.time" "$CREATOR" create --name Bench --sources "$corpus" \
  --extensions "$extensions" 2> "$work/creator.out" || { cat "$work/creator.out" >&2; }
# Stop the host itself (the timer's child), so the timer writes its report.
host=$(pgrep -P "$host_pid" || true)
[ -n "$host" ] && kill -TERM "$host"
wait "$host_pid" || true
end_load qelix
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
watch_load recoll
/usr/bin/time -v -o "$work/recoll.time" recollindex -c "$conf" -z > "$work/recoll.out" 2>&1 || true
end_load recoll
measure recoll "$work/recoll.time"
size[recoll]=$(du -sb "$conf/xapiandb" | cut -f1)
docs[recoll]=$(xapian-delve "$conf/xapiandb" 2>/dev/null | awk -F'= ' '/number of documents/ {print $2}')

# omindex
omega_db="$work/omega-db"
rm -rf "$omega_db"
echo "running omindex..."
watch_load omindex
/usr/bin/time -v -o "$work/omindex.time" omindex --db "$omega_db" --url / "$corpus" > "$work/omindex.out" 2>&1 || true
end_load omindex
measure omindex "$work/omindex.time"
size[omindex]=$(du -sb "$omega_db" | cut -f1)
docs[omindex]=$(xapian-delve "$omega_db" 2>/dev/null | awk -F'= ' '/number of documents/ {print $2}')

# --- figures -------------------------------------------------------------
echo
printf '%-9s %7s %8s %8s %8s %7s %9s %8s %9s %8s %5s\n' tool docs "wall s" "CPU s" "docs/s" "MB/s" \
  "MB/CPU-s" "peak MB" "index MB" "index/%" load
for t in qelix recoll omindex; do
  awk -v t="$t" -v d="${docs[$t]:-0}" -v w="${wall[$t]}" -v c="${cpu[$t]}" -v r="${rss[$t]}" \
      -v s="${size[$t]}" -v b="$corpus_bytes" -v l="${load[$t]}" 'BEGIN {
    if (w <= 0) w = 0.01
    if (c <= 0) c = 0.01
    mb = b / 1048576
    printf "%-9s %7d %8.1f %8.1f %8.1f %7.2f %9.2f %8.1f %9.1f %7.1f%% %5.1f\n", t, d, w, c, d / w, mb / w,
           mb / c, r / 1024, s / 1048576, 100 * s / b, l }'
done
echo
for peer in recoll omindex; do
  awk -v p="$peer" -v wq="${wall[qelix]}" -v wp="${wall[$peer]}" -v cq="${cpu[qelix]}" -v cp="${cpu[$peer]}" \
      -v sq="${size[qelix]}" -v sp="${size[$peer]}" 'BEGIN {
    printf "qelix vs %-8s speed (wall) %.2fx, speed (CPU) %.2fx, index size %.2fx\n", p, wp / wq, cp / cq, sq / sp }'
done
echo "(peak MB of qelix is the creator plus the engine host; load is the mean 1-minute load average"
echo " of the machine during the run; the aim is >= 1x both peers and >= 2x recollindex)"
