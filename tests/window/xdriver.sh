# SPDX-License-Identifier: GPL-3.0-or-later
# What the window tests that drive the tarvolin binary from outside share: a HOME of their own,
# the program started and waited for, and windows found, typed into, closed and pictured as a
# person and a window manager would, with xdotool, python3-xlib and ImageMagick.
# Source it after setting program (the tarvolin binary) and shots (the screenshot folder).
# needs TOOL...: skips the test (status 77) without an X server, xdotool, python3-xlib or one of
# the tools named.
needs() {
  local tool
  for tool in xdotool "$@"; do
    if [ -z "${DISPLAY:-}" ] || ! command -v "$tool" >/dev/null || ! /usr/bin/python3 -c 'import Xlib' 2>/dev/null; then
      echo "SKIP: needs an X server, python3-xlib, xdotool $*"
      exit 77
    fi
  done
}
HOME=$(mktemp -d)
export HOME
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$HOME"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -s "$HOME/stderr" ] && tail -n 40 "$HOME/stderr" >&2
  exit 1
}
# window TITLE [NOT]: the visible window with exactly that title (other than NOT), once it shows.
window() {
  local id
  for _ in $(seq 200); do
    # A box without a title of its own gets the program's name, which only WM_NAME carries.
    # Only top-level windows: an icon in a tray's panel bears the program's name as well.
    for id in $(xdotool search --maxdepth 1 --onlyvisible --name '' 2>/dev/null); do
      [ "$id" != "${2:-}" ] && [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$1" ] && { echo "$id"; return; }
    done
    sleep 0.1
  done
  fail "no window \"$1\""
}
# gone WINDOW: waits until that window is no longer shown.
gone() {
  for _ in $(seq 100); do
    xdotool search --maxdepth 1 --onlyvisible --name '' 2>/dev/null | grep -qx "$1" || return 0
    sleep 0.1
  done
  fail "window $1 stays"
}
# press WINDOW KEY...: the keys go to that window, as when a person clicked into it first.
press() {
  local id=$1; shift
  xdotool windowfocus --sync "$id"
  xdotool key --clearmodifiers "$@"
}
# The request a window manager sends when the user closes a window. The X server may drop the
# requests of a client that goes at once after sending them (it sees the hang-up first), so the
# client waits until the server has processed the request before it goes.
close_window() {
  /usr/bin/python3 - "$1" <<'EOF'
import sys
from Xlib import X, display, protocol
d = display.Display()
w = d.create_resource_object('window', int(sys.argv[1]))
w.send_event(protocol.event.ClientMessage(window=w, client_type=d.intern_atom('WM_PROTOCOLS'),
             data=(32, [d.intern_atom('WM_DELETE_WINDOW'), X.CurrentTime, 0, 0, 0])))
d.sync()
EOF
}
shot() {
  sleep 0.5
  import -window "$1" "$shots/$2.png"
}
start() {
  "$program" "$@" 2>>"$HOME/stderr" &
  pid=$!
}
# ended: waits for the program; its exit status is then in $status.
ended() {
  status=0
  wait "$pid" || status=$?
  pid=
}
stop() {
  kill "$pid"
  ended
}
# The start button is next in the focus chain after the table, where the focus starts.
press_start() {
  xdotool windowfocus --sync "$1"
  sleep 0.3
  xdotool key --clearmodifiers Tab
  sleep 0.2
  xdotool key space
  sleep 0.3
}

