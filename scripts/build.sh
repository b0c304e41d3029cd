#!/usr/bin/env bash
# Configures and builds the project into build/ (or the folder given as $1).
# Extra arguments go to CMake's configure step.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$top/build}"
# Compiler cache keys relative to the checkout, so another clone of the tree
# reuses what an earlier build compiled (the build folder is left out of the
# key: with debug information it would otherwise differ in every clone).
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$top}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
shift || true
cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" > /dev/null
cmake --build "$dir" -j "$(nproc)"
