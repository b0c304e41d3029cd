#!/usr/bin/env bash
# The main job: installs the packages, builds, runs the engine demo (create a
# database, write a record, read it back, list the catalogue), installs the
# programs into the registry, creates the database "Samples" from the bundled
# sample collection through the engine host with the creator's command-line
# mode, and runs a few searches on it with qelix-find.
# QELIX_HOME defaults to a fresh temporary folder (with its own runtime
# folder for the engine host's socket) so the job leaves the user's own
# catalogue and engine host alone; set QELIX_HOME to keep the databases.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build"
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$build"

own_runtime=""
if [ -z "${QELIX_HOME:-}" ]; then
  own_runtime=1
  QELIX_HOME="$(mktemp -d "${TMPDIR:-/tmp}/qelix-home.XXXXXX")"
  XDG_RUNTIME_DIR="$QELIX_HOME/run"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi
export QELIX_HOME
echo "QELIX_HOME=$QELIX_HOME"
"$build/engine/service/engine_demo"

# The viewer is built with the Qt programs only.
viewer=()
if [ -x "$build/viewer/vistrel" ]; then viewer=(--viewer "$build/viewer/vistrel"); fi
"$build/creator/qelix-install" --program-folder "$build/retrieval/api" \
  --vocabulary "$build/vocab/global.vcz" --engine-host "$build/engine/host/torvaned" \
  --creator "$build/creator/creator" "${viewer[@]}"

# The engine host started on demand by the creator serves the searches too.
# With its own runtime folder the job stops that host at the end (the one
# whose environment names this folder, no other).
stop_host() {
  local pid
  [ -n "$own_runtime" ] || return 0
  for pid in $(pgrep -x torvaned || true); do
    if tr '\0' '\n' < "/proc/$pid/environ" 2> /dev/null | grep -qxF "XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-}"; then
      kill -TERM "$pid"
    fi
  done
}
trap stop_host EXIT

"$build/creator/creator" create --name Samples --sources "$top/samples/collection" \
  --extensions "txt,rtf,doc,xls,ppt,pdf,htm,html,mht,eml,djvu,zip"
echo "Creator log:"
cat "$QELIX_HOME/log.txt"

search() {
  local arg line="\$ qelix-find"
  for arg in "$@"; do
    case "$arg" in *' '*|'') line+=" '$arg'" ;; *) line+=" $arg" ;; esac
  done
  printf '\n%s\n' "$line"
  "$build/app/find/qelix-find" "$@"
}
# Word forms: the Russian noun "река" (river) finds "реке" and "реку"; the
# English verb "sing" finds its irregular past "sang".
search --db Samples "река"
search --db Samples --limit 3 "sing"
# Proximity: "bridge" and "stone" at most 2 words apart, in that order.
search --db Samples --distance 2 --ordered "bridge stone"
# A field filter: only the documents of the "russian" folder.
search --db Samples --filter DocClass=russian "паром"
# The same search as one JSON object.
search --db Samples --json --limit 1 "ferryman"
