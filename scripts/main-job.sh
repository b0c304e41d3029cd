#!/usr/bin/env bash
# The main job: installs the Debian packages QELIX needs to build and run,
# builds it, installs it into PREFIX (default ~/.local) and registers it for
# this user, creates the database "Samples" from the bundled samples in the
# user's QELIX_HOME (default ~/.local/share/qelix; an earlier "Samples" is
# replaced) and searches it with qelix-find. What it installs stays: the
# programs (on the PATH of a new login shell), their manual pages and shell
# completions, the engine host's systemd user socket where systemd runs the
# session, and the database.
#   PREFIX=/opt/qelix bash scripts/main-job.sh    install somewhere else
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build"
prefix="${PREFIX:-$HOME/.local}"
case "$prefix" in /*) ;; *) prefix="$PWD/$prefix" ;; esac

"$top/scripts/install-deps.sh" build
"$top/scripts/build.sh" "$build" -DCMAKE_INSTALL_PREFIX="$prefix" -DQELIX_TESTS=OFF -DQELIX_BENCH=OFF

# A short tour of the engine in a folder of its own, removed afterwards.
demo_home="$(mktemp -d "${TMPDIR:-/tmp}/qelix-demo.XXXXXX")"
QELIX_HOME="$demo_home" "$build/engine/service/engine_demo"
rm -rf "$demo_home"

# Engine hosts of this user running the program about to be replaced (an
# earlier install, or this job's own at the end) are stopped; they save
# their catalogue on the way out. The next program starts a new one.
stop_installed_hosts() {
  local program="$prefix/bin/torvaned" proc exe pid waited
  for proc in /proc/[0-9]*; do
    [ -O "$proc" ] || continue
    exe="$(readlink "$proc/exe" 2> /dev/null)" || continue
    [ "$exe" = "$program" ] || [ "$exe" = "$program (deleted)" ] || continue
    pid="${proc#/proc/}"
    kill -TERM "$pid" 2> /dev/null || continue
    for waited in $(seq 100); do
      kill -0 "$pid" 2> /dev/null || break
      sleep 0.1
    done
  done
}
stop_installed_hosts
cmake --install "$build" > "$build/install.log"
echo "installed into $prefix (files: $build/install_manifest.txt)"
"$prefix/bin/qelix-install"

# Under systemd the engine host's socket belongs to the user's session:
# systemd starts the host on the first connection. Its environment is the
# session's, so this is left alone when QELIX_HOME points elsewhere.
systemd_socket=""
if [ -z "${QELIX_HOME:-}" ] && systemctl --user show-environment > /dev/null 2>&1; then
  units="$prefix/share/systemd/user"
  [ -d "$units" ] || units="$prefix/lib/systemd/user"
  systemctl --user daemon-reload
  if ! systemctl --user cat torvaned.socket > /dev/null 2>&1; then
    systemctl --user link "$units/torvaned.service" "$units/torvaned.socket" > /dev/null
  fi
  systemctl --user enable --now torvaned.socket
  systemctl --user stop torvaned.service 2> /dev/null || true  # an older host: the next client starts the new one
  systemd_socket=1
fi
[ -n "$systemd_socket" ] || trap stop_installed_hosts EXIT

"$prefix/bin/creator" create --name Samples --sources "$prefix/share/qelix/samples" \
  --extensions "txt,rtf,doc,xls,ppt,pdf,htm,html,mht,eml,djvu,zip"

search() {
  local arg line="\$ qelix-find"
  for arg in "$@"; do
    case "$arg" in *' '*|'') line+=" '$arg'" ;; *) line+=" $arg" ;; esac
  done
  printf '\n%s\n' "$line"
  "$prefix/bin/qelix-find" "$@"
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

# A new login shell finds the programs: Debian's ~/.profile adds ~/.local/bin
# for users, not for root nor for other prefixes; then the login profile
# gets a line for it.
login_finds() {
  env -i HOME="$HOME" USER="${USER:-}" LOGNAME="${LOGNAME:-}" TERM=dumb \
    bash -lc 'command -v qelix-find' < /dev/null 2> /dev/null | tail -n 1
}
path_note=""
if [ "$(login_finds)" != "$prefix/bin/qelix-find" ]; then
  profile="$HOME/.profile"
  for candidate in "$HOME/.bash_profile" "$HOME/.bash_login"; do
    if [ -f "$candidate" ]; then profile="$candidate"; break; fi
  done
  marker="# QELIX programs (added by scripts/main-job.sh)"
  if ! grep -qxF "$marker" "$profile" 2> /dev/null; then
    printf '\n%s\ncase ":$PATH:" in *":%s:"*) ;; *) PATH="%s:$PATH" ;; esac\n' \
      "$marker" "$prefix/bin" "$prefix/bin" >> "$profile"
  fi
  found="$(login_finds)"
  if [ "$found" = "$prefix/bin/qelix-find" ]; then
    path_note="(added $prefix/bin to PATH in $profile)"
  else
    path_note="(a new login shell finds ${found:-no qelix-find}; put $prefix/bin first on PATH)"
  fi
fi

cat <<MSG

QELIX is installed in $prefix and registered for ${QELIX_HOME:-$HOME/.local/share/qelix};
the database "Samples" holds the bundled samples. $path_note
Open a new shell (or run: export PATH="$prefix/bin:\$PATH") and try:
  qelix-find река
  creator create --name Documents --sources "\$HOME/Documents"
  man qelix-find
MSG
