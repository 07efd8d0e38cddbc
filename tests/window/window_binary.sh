#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real tarvolin binary on an X server, driven from outside as a person would, with the mouse
# and keys of xdotool and the close request a window manager sends: declining the terms ends it
# with status 1 and stores nothing; accepting shows the window; a folder chosen in the File
# menu's dialog is served after Start, its file comes down whole; closing asks first and stores
# the clean end, the recent path and the server list; an end without closing empties the
# thumbnails at the next start; a second start beside a running window ends and leaves it alone,
# and a crashed one's lock is taken over; a small traffic limit brings its message; "root" its
# warning.
# Run through in-namespace.sh and under-xvfb.sh, so it has a network and an X server of its own.
# usage: window_binary.sh TARVOLIN TARVOLIN_SERVE SCREENSHOT_DIR
set -euo pipefail
program=$1
serve=$2
shots=$3
source "$(dirname "${BASH_SOURCE[0]}")/xdriver.sh"
needs import
mkdir -p "$shots"
share="$HOME/share"
mkdir -p "$share"
head -c 60000 /dev/urandom >"$share/photo.jpg"
global="$HOME/.tarvolin/Global.conf"

start
press "$(window "Terms and conditions")" Escape
ended
[ "$status" -eq 1 ] || fail "declining ended with status $status, not 1"
[ ! -e "$global" ] || fail "declining wrote Global.conf"

start
terms=$(window "Terms and conditions")
shot "$terms" binary-terms
press "$terms" Return
main=$(window "Tarvolin")
[ -s "$global" ] || fail "accepting wrote no Global.conf"
if grep -q "No translator" "$HOME/stderr"; then fail "a normal start warned: $(cat "$HOME/stderr")"; fi

# File > Select Folder, the path typed into the folder dialog.
xdotool mousemove --window "$main" 22 12 click 1
sleep 0.3
xdotool key Down Return
folders=$(window "Find Directory")
press "$folders" ctrl+a
xdotool type --delay 10 "$share"
xdotool key Return
gone "$folders"
press_start "$main"
# A writable share without a password is summed up first; Return keeps the safe default, read-only.
summary=$(window "Before sharing")
shot "$summary" binary-share-summary
press "$summary" Return
gone "$summary"
url=http://10.77.0.1:8080
# The server starts as the box goes, which the X server may report first.
curl -sS --max-time 10 --retry 5 --retry-connrefused --retry-delay 1 -o "$HOME/got" "$url/photo.jpg" ||
  fail "no answer at $url"
cmp -s "$HOME/got" "$share/photo.jpg" || fail "the downloaded file differs"
sleep 2.5 # the traffic figure and the last client show at the next refresh
shot "$main" binary-running

close_window "$main"
question=$(window "Tarvolin" "$main")
shot "$question" binary-close-question
press "$question" Return
ended
[ "$status" -eq 0 ] || fail "closing ended with status $status"
# The profile's last item before its end marker 314 is the clean-exit flag.
[ "$(tail -c 5 "$global" | od -An -tx1 | tr -d ' \n')" = 010000013a ] || fail "no clean end stored"
/usr/bin/python3 -c 'import sys; sys.exit(sys.argv[2].encode("utf-16-be") not in open(sys.argv[1], "rb").read())' \
  "$global" "$share" || fail "the shared folder is not among the recent paths"
grep -qx "file=$share" "$HOME/.tarvolin/list.ini" || fail "list.ini lacks the shared folder"

# After that clean close the thumbnails stay; an end without closing makes the next start empty them.
mkdir -p "$HOME/.thumbnails/keep"
touch "$HOME/.thumbnails/stale.jpg"
start
window "Tarvolin" >/dev/null
[ -e "$HOME/.thumbnails/stale.jpg" ] || fail "thumbnails removed after a clean close"
stop
start
window "Tarvolin" >/dev/null
[ ! -e "$HOME/.thumbnails/stale.jpg" ] || fail "thumbnails kept after an unclean end"
[ -d "$HOME/.thumbnails/keep" ] || fail "a folder in the thumbnails was removed"
# A second start beside it brings the running window to the front and ends, leaving the running
# one's thumbnails alone (its start has marked the run unclean).
touch "$HOME/.thumbnails/served.jpg"
second=$("$program" 2>&1 >/dev/null) && second_status=0 || second_status=$?
[ "$second_status" -eq 0 ] || fail "a second start ended with status $second_status: $second"
grep -qF "tarvolin: already running (process $pid); its window is brought to the front." <<<"$second" ||
  fail "a second start said: $second"
[ -e "$HOME/.thumbnails/served.jpg" ] || fail "a second start emptied the running window's thumbnails"
kill -0 "$pid" || fail "the running window ended at a second start"
# A crash leaves its lock behind; the next start takes it over.
kill -KILL "$pid"
ended

# A traffic limit of 20 KB, set through the headless command's --save on the same profile (killed
# should it not end on the signal).
timeout -k 3 2 "$serve" --limit 20 --save --address 127.0.0.1 --port 8080 "$share" >/dev/null || true
start
main=$(window "Tarvolin")
press_start "$main"
curl -s --max-time 10 -o /dev/null "$url/photo.jpg" || true
limit=$(window "Tarvolin" "$main")
shot "$limit" binary-traffic-limit
press "$limit" Return
stop

start root
warning=$(window "The server run as root!")
press "$warning" Return
stop
echo "window binary ok"
