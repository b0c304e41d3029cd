#!/usr/bin/env bash
# The main job: installs the packages, builds, and runs the engine demo
# (create a database, write a record, read it back, list the catalogue).
# QELIX_HOME defaults to a fresh temporary folder so the demo leaves the
# user's own catalogue alone; set it to keep the demo database.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$top/build"

if [ -z "${QELIX_HOME:-}" ]; then
  QELIX_HOME="$(mktemp -d "${TMPDIR:-/tmp}/qelix-home.XXXXXX")"
fi
export QELIX_HOME
echo "QELIX_HOME=$QELIX_HOME"
"$top/build/engine/service/engine_demo"
