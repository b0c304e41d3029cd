#!/usr/bin/env bash
# Builds the Debian package with cpack and checks it: the files it must hold
# and none it must not (tests, headers, static libraries), its dependencies
# (each "run" package of scripts/debian-packages.txt and the libraries'
# packages, no -dev package), the systemd units naming /usr/bin/torvaned, and
# that its programs answer --help and --version from the unpacked tree.
#   bash scripts/check-deb.sh [BUILD_DIR]           (default build/)
#   bash scripts/check-deb.sh --chroot DIR [BUILD_DIR]
# With --chroot it also makes a fresh Debian 12 in DIR with debootstrap (as
# root; only Debian packages are downloaded), installs the package there with
# `apt install ./qelix_*.deb`, and registers, creates "Samples" and searches
# it inside.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
chroot_dir=""
if [ "${1:-}" = "--chroot" ]; then
  chroot_dir="${2:?--chroot needs a folder}"
  shift 2
fi
build="${1:-$top/build}"

"$top/scripts/install-deps.sh" build
"$top/scripts/build.sh" "$build" -DQELIX_TESTS=OFF -DQELIX_BENCH=OFF
rm -rf "$build/package"
(cd "$build" && cpack -G DEB -B "$build/package" > "$build/package.log")
deb="$(ls "$build"/package/qelix_*.deb)"
echo "package: $deb"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

files="$(dpkg-deb -c "$deb" | sed 's|^.* \./|/|')"
gui="$(sed -n 's/^QELIX_GUI:BOOL=//p' "$build/CMakeCache.txt")"
expected=(
  /usr/bin/qelix-find /usr/bin/qelix-check /usr/bin/creator /usr/bin/torvaned /usr/bin/qelix-install
  /usr/lib/qelix/libdraxil.so
  /usr/share/qelix/global.vcz /usr/share/qelix/samples/russian/reka.rtf
  /usr/share/man/man1/qelix-find.1 /usr/share/man/man1/qelix-check.1 /usr/share/man/man1/creator.1
  /usr/share/man/man1/torvaned.1 /usr/share/man/man1/qelix-install.1
  /usr/share/bash-completion/completions/qelix-find /usr/share/bash-completion/completions/qelix-check
  /usr/share/bash-completion/completions/creator
  /usr/share/zsh/site-functions/_qelix-find /usr/share/zsh/site-functions/_creator
  /usr/lib/systemd/user/torvaned.socket /usr/lib/systemd/user/torvaned.service
  /usr/share/doc/qelix/vocabulary-sources.md
)
expected+=(/usr/bin/fendrel /usr/share/man/man1/fendrel.1)
programs=(qelix-find qelix-check creator torvaned qelix-install fendrel)
if [ "$gui" = ON ]; then
  expected+=(/usr/lib/qelix/libzirmet.so /usr/bin/qelix /usr/bin/vistrel /usr/bin/fendrel-browser
    /usr/share/man/man1/qelix.1 /usr/share/man/man1/vistrel.1 /usr/share/man/man1/fendrel-browser.1
    /usr/share/applications/qelix.desktop /usr/share/icons/hicolor/scalable/apps/qelix.svg
    /usr/share/applications/vistrel.desktop /usr/share/applications/fendrel.desktop
    "/usr/share/qelix/Store in QELIX database")
  programs+=(qelix vistrel fendrel-browser)
fi
for f in "${expected[@]}"; do
  grep -qxF "$f" <<< "$files" || fail "missing $f"
done
unwanted="$(grep -E '(_tests|_test_client|who_server|engine_demo|qx_vocab_gen|\.a|\.h)$' <<< "$files" || true)"
[ -z "$unwanted" ] || fail "files that do not belong: $unwanted"

depends="$(dpkg-deb -f "$deb" Depends)"
echo "depends: $depends"
while read -r pkg tags; do
  case "$pkg" in ''|'#'*) continue ;; esac
  [[ " $tags " == *" run "* ]] || continue
  [[ " $tags " == *" gui "* && "$gui" != ON ]] && continue
  grep -qE "(^|, )$pkg( |,|$)" <<< "$depends" || fail "Depends lacks $pkg"
done < "$top/scripts/debian-packages.txt"
for lib in libpoppler126 libgmime-3.0-0 libminizip1 libnettle8; do
  grep -q "$lib" <<< "$depends" || fail "Depends lacks the library package $lib"
done
! grep -qE -- '-dev( |,|$)' <<< "$depends" || fail "Depends names a -dev package"

unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
grep -qx 'ExecStart=/usr/bin/torvaned' "$unpacked/usr/lib/systemd/user/torvaned.service" ||
  fail "torvaned.service does not start /usr/bin/torvaned"
grep -q '^ListenStream=%t/qelix/{[0-9A-F-]*}.sock$' "$unpacked/usr/lib/systemd/user/torvaned.socket" ||
  fail "torvaned.socket has no engine socket path"
# Nothing names the prefix the build folder was configured for.
configured="$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")"
if [ "$configured" != /usr ]; then
  named="$(grep -rIl -- "$configured/" "$unpacked" || true)"
  [ -z "$named" ] || fail "files naming $configured: $named"
fi
for program in "${programs[@]}"; do
  "$unpacked/usr/bin/$program" --help > /dev/null || fail "$program --help"
  version="$("$unpacked/usr/bin/$program" --version)" || fail "$program --version"
  [ "$version" = "$program (QELIX) $(dpkg-deb -f "$deb" Version)" ] || fail "$program --version: $version"
done
if command -v systemd-analyze > /dev/null; then
  # The units as systemd reads them, the host being the unpacked one.
  units="$unpacked/units"
  mkdir -m 700 "$units"
  cp "$unpacked/usr/lib/systemd/user/torvaned.socket" "$units/"
  sed "s|^ExecStart=/usr/bin/|ExecStart=$unpacked/usr/bin/|" \
    "$unpacked/usr/lib/systemd/user/torvaned.service" > "$units/torvaned.service"
  (cd "$units" && XDG_RUNTIME_DIR="$units" systemd-analyze verify --user --man=no \
    ./torvaned.socket ./torvaned.service) || fail "systemd-analyze verify of the units"
fi

if [ -n "$chroot_dir" ]; then
  command -v debootstrap > /dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap > /dev/null
  if [ ! -x "$chroot_dir/usr/bin/apt-get" ]; then
    debootstrap --variant=minbase bookworm "$chroot_dir" http://deb.debian.org/debian > "$build/debootstrap.log"
    cat > "$chroot_dir/etc/apt/sources.list" <<'LIST'
deb http://deb.debian.org/debian bookworm main
deb http://deb.debian.org/debian bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
LIST
  fi
  cp "$deb" "$chroot_dir/tmp/"
  # Each command in its own process and mount namespaces with the chroot's
  # /proc: whatever it leaves running (the engine host) ends with it.
  in_chroot() {
    unshare --pid --fork --mount --mount-proc="$chroot_dir/proc" chroot "$chroot_dir" \
      env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@" < /dev/null
  }
  wants="$chroot_dir/etc/systemd/user/sockets.target.wants/torvaned.socket"
  if [ -e "$chroot_dir/usr/bin/qelix-find" ]; then
    in_chroot env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq qelix > /dev/null
    [ ! -L "$wants" ] || fail "removing the package left torvaned.socket enabled"
  fi
  in_chroot apt-get update -qq
  in_chroot env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "/tmp/$(basename "$deb")" > "$build/chroot-install.log" 2>&1
  [ -L "$wants" ] || fail "the package did not enable torvaned.socket for the users' sessions"
  in_chroot qelix-find --help > /dev/null || fail "qelix-find --help in the chroot"
  in_chroot sh -c 'export QELIX_HOME=/tmp/qelix-home XDG_RUNTIME_DIR=/tmp/qelix-run
    rm -rf "$QELIX_HOME" "$XDG_RUNTIME_DIR" && mkdir -m 700 "$XDG_RUNTIME_DIR" &&
    qelix-install > /dev/null &&
    creator create --name Samples --sources /usr/share/qelix/samples > /dev/null &&
    qelix-find --db Samples река' > "$build/chroot-search.txt" || fail "a search in the chroot"
  grep -q 'реке\|реку' "$build/chroot-search.txt" || fail "the chroot's search found nothing"
  echo "installed with apt in $chroot_dir and searched there: $build/chroot-search.txt"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures checks failed"
  exit 1
fi
echo "the package checks passed"
