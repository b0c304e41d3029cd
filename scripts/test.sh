#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs all
# tests, then builds the non-GUI libraries with AddressSanitizer + UBSan and
# runs their tests.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh" build test
jobs="$(nproc)"

"$top/scripts/build.sh" "$top/build" -DQELIX_TESTS=ON -DQELIX_BENCH=ON
(cd "$top/build" && ctest --output-on-failure -j "$jobs" --timeout 600)

"$top/scripts/build.sh" "$top/build-asan" -DQELIX_SANITIZE=ON -DQELIX_GUI=OFF -DQELIX_BENCH=OFF -DQELIX_TESTS=ON
(cd "$top/build-asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" --timeout 900 -LE no_asan)
