#!/usr/bin/env bash
# The main job: installs the packages, builds, runs the engine demo (create a
# database, write a record, read it back, list the catalogue), then installs
# the programs into the registry and creates the database "Samples" from the
# bundled sample collection with the creator's command-line mode.
# QELIX_HOME defaults to a fresh temporary folder so the job leaves the
# user's own catalogue alone; set it to keep the databases.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build"
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$build"

if [ -z "${QELIX_HOME:-}" ]; then
  QELIX_HOME="$(mktemp -d "${TMPDIR:-/tmp}/qelix-home.XXXXXX")"
fi
export QELIX_HOME
echo "QELIX_HOME=$QELIX_HOME"
"$build/engine/service/engine_demo"

install_args=(--program-folder "$build/retrieval/api" --vocabulary "$build/vocab/global.vcz"
              --creator "$build/creator/creator")
if [ -x "$build/engine/host/torvaned" ]; then
  install_args+=(--engine-host "$build/engine/host/torvaned")
fi
"$build/creator/qelix-install" "${install_args[@]}"
"$build/creator/creator" create --name Samples --sources "$top/samples/collection" \
  --extensions "txt,rtf,doc,xls,ppt,pdf,htm,html,mht,eml,djvu,zip"
echo "Creator log:"
cat "$QELIX_HOME/log.txt"
