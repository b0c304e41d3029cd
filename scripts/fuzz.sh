#!/usr/bin/env bash
# Fuzzes one harness for a while:
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
#   scripts/fuzz.sh --list
# Builds the harnesses with clang, AddressSanitizer, UndefinedBehaviorSanitizer
# and coverage of the whole tree into build-fuzz/ (once; later runs rebuild
# only what changed), copies the committed seed corpus of TARGET into
# build-fuzz/corpus/TARGET (kept between runs, so a campaign can go on where
# it stopped) and runs libFuzzer on it. Faults are written to
# build-fuzz/artifacts/TARGET/; the last lines print the executions, the
# corpus size and the covered edges. Exit status: libFuzzer's (0 = nothing
# found in the time given).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
dir="${QELIX_FUZZ_BUILD:-$top/build-fuzz}"

configure() {
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQELIX_SANITIZE=ON -DQELIX_GUI=OFF -DQELIX_BENCH=OFF \
      -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link > /dev/null
  fi
}

# The harnesses: "NAME PROGRAM CORPUS-FOLDER..." lines written at configure.
harnesses() {
  cat "$dir/fuzz-harnesses.txt"
}

if [ "${1:-}" = "--list" ]; then
  configure
  harnesses
  exit 0
fi
if [ $# -lt 2 ]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...] | --list" >&2
  exit 2
fi
target="$1" seconds="$2"
shift 2
command -v clang++ > /dev/null || { echo "fuzz.sh: clang++ is needed (apt-get install -y clang)" >&2; exit 2; }
configure
line="$(harnesses | awk -v t="$target" '$1 == t')"
[ -n "$line" ] || { echo "fuzz.sh: no harness named $target (see --list)" >&2; exit 2; }
cmake --build "$dir" --target "$target" -j "$(nproc)" > "$dir/fuzz-build-$target.log" ||
  { tail -30 "$dir/fuzz-build-$target.log" >&2; exit 2; }
read -r _ program seed_folders <<< "$line"

corpus="$dir/corpus/$target"
artifacts="$dir/artifacts/$target/"
mkdir -p "$corpus" "$artifacts"
for seeds in $seed_folders; do
  find "$seeds" -type f -exec cp -n -t "$corpus" {} +
done

log="$dir/fuzz-$target.log"
set +e
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
  "$program" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -max_len=262144 \
  -print_final_stats=1 -artifact_prefix="$artifacts" "$@" "$corpus" > "$log" 2>&1
status=$?
set -e
grep -E '^#[0-9]+.*(DONE|pulse|INITED)' "$log" | tail -1 || true
grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$log" || true
echo "corpus: $(find "$corpus" -type f | wc -l) inputs; faults: $(find "$artifacts" -type f | wc -l) in $artifacts; log: $log"
exit $status
