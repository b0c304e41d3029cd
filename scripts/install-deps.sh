#!/usr/bin/env bash
# Installs every Debian package listed in scripts/debian-packages.txt.
# Idempotent: when all of them are present it returns at once.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# A line may name a command after the package ("npm command=npm"): when that
# command is already on the PATH (installed some other way), the package is
# not needed.
missing=()
while read -r pkg extra; do
  case "$pkg" in ''|'#'*) continue ;; esac
  if [[ "${extra:-}" == command=* ]] && command -v "${extra#command=}" > /dev/null; then
    continue
  fi
  status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$pkg")
done < "$here/debian-packages.txt"
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
