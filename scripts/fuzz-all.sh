#!/usr/bin/env bash
# Fuzzes every harness in turn for SECONDS each (scripts/fuzz.sh) and prints
# one line per harness: executions, corpus size, covered edges, faults.
#   scripts/fuzz-all.sh SECONDS [HARNESS...]
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
dir="${QELIX_FUZZ_BUILD:-$top/build-fuzz}"
seconds="${1:?usage: scripts/fuzz-all.sh SECONDS [HARNESS...]}"
shift
if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <("$top/scripts/fuzz.sh" --list | awk '{print $1}')
fi
printf '%-20s %12s %8s %8s %7s\n' harness executions corpus edges faults
for target in "${targets[@]}"; do
  "$top/scripts/fuzz.sh" "$target" "$seconds" > /dev/null 2>&1
  log="$dir/fuzz-$target.log"
  execs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | awk '{print $2}')"
  edges="$(grep -oE '^#[0-9]+.*cov: [0-9]+' "$log" | tail -1 | grep -oE 'cov: [0-9]+' | awk '{print $2}')"
  corpus="$(find "$dir/corpus/$target" -type f | wc -l)"
  faults="$(find "$dir/artifacts/$target" -type f | wc -l)"
  printf '%-20s %12s %8s %8s %7s\n' "$target" "${execs:-?}" "$corpus" "${edges:-?}" "$faults"
done
