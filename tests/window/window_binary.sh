#!/usr/bin/env bash
# The real tarvolin binary on an X server, driven from outside with xdotool as a person would:
# declining the terms ends it with status 1 and stores nothing; accepting shows the window and
# writes Global.conf; after an end without closing the next start empties the thumbnails; the
# argument "root" brings the root warning. Run through in-namespace.sh and under-xvfb.sh, so it
# has a network and an X server of its own.
# usage: window_binary.sh TARVOLIN SCREENSHOT_DIR
set -euo pipefail
program=$1
shots=$2
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null; then
  echo "SKIP: needs Xvfb and xdotool"
  exit 77
fi
HOME=$(mktemp -d)
export HOME
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$HOME"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$shots"

# window TITLE: the id of the visible window with exactly that title, once it shows.
window() {
  local id
  id=$(timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -n1) || fail "no window \"$1\""
  echo "$id"
}
# press WINDOW KEY: the key goes to that window, as when a person clicked into it first.
press() {
  xdotool windowfocus --sync "$1"
  xdotool key --clearmodifiers "$2"
}
start() {
  "$program" "$@" 2>"$HOME/stderr" &
  pid=$!
}
stop() {
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
}
global="$HOME/.tarvolin/Global.conf"

start
press "$(window "Terms and conditions")" Escape
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 1 ] || fail "declining ended with status $status, not 1"
[ ! -e "$global" ] || fail "declining wrote Global.conf"

start
terms=$(window "Terms and conditions")
sleep 0.5
import -window "$terms" "$shots/binary-terms.png"
press "$terms" Return
main=$(window "Tarvolin")
[ -s "$global" ] || fail "accepting wrote no Global.conf"
sleep 0.5
import -window "$main" "$shots/binary-main.png"
grep -q "No translator" "$HOME/stderr" && fail "a normal start warned: $(cat "$HOME/stderr")"
stop

# That run ended without the window's close: its thumbnails may be stale.
mkdir -p "$HOME/.thumbnails/keep"
touch "$HOME/.thumbnails/stale.jpg"
start
window "Tarvolin" >/dev/null
[ ! -e "$HOME/.thumbnails/stale.jpg" ] || fail "thumbnails kept after an unclean end"
[ -d "$HOME/.thumbnails/keep" ] || fail "a folder in the thumbnails was removed"
stop

start root
warning=$(window "The server run as root!")
press "$warning" Return
stop
echo "window binary ok"
