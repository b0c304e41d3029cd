#!/usr/bin/env bash
# Installs the Debian packages of the named lists (default: build):
#   build  scripts/debian-packages.txt        building and running QELIX
#   test   scripts/debian-packages-test.txt   what the tests add
#   bench  scripts/debian-packages-bench.txt  benchmark peers and corpora
#   dev    scripts/debian-packages-dev.txt    remaking fixtures, fuzzing
# Idempotent: when every package is present it returns at once. As root it
# runs apt-get, otherwise through sudo; without either it prints the
# apt-get line to run as root and fails.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -gt 0 ] || set -- build

missing=()
for list in "$@"; do
  case "$list" in
    build) file="$here/debian-packages.txt" ;;
    test|bench|dev) file="$here/debian-packages-$list.txt" ;;
    *) echo "usage: install-deps.sh [build|test|bench|dev]..." >&2; exit 2 ;;
  esac
  while read -r pkg tags; do
    case "$pkg" in ''|'#'*) continue ;; esac
    # "command=CMD": the package is not needed when CMD is on the PATH
    # (installed some other way).
    cmd="$(sed -n 's/.*command=\([^ ]*\).*/\1/p' <<< "${tags:-}")"
    if [ -n "$cmd" ] && command -v "$cmd" > /dev/null; then continue; fi
    status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing+=("$pkg")
  done < "$file"
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)

install=(apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}")
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo > /dev/null; then
  as_root=(sudo)
else
  echo "install-deps.sh: these Debian packages are missing: ${missing[*]}" >&2
  echo "This account is not root and has no sudo. Run as root (su -), then run this script again:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive "${install[@]}"
