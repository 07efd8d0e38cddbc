#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What people expect of the tarvolin window on a desktop, driven from outside with the mouse and
# keys of xdotool beside a real system tray (trayer): a folder dragged from another program onto
# the window becomes the share; the tray icon's menu starts it, and the first request of a
# client brings a message beside the icon; the URL shown is copied with the window's Copy
# button and read from the clipboard by xclip, and the QR code in a screenshot reads as the same
# URL with zbarimg; the message switched off in the tray's menu stays away for the next client
# and stays off in the settings store; the tray's Quit asks first, as the window's close does.
# Run through in-namespace.sh and under-xvfb.sh, so it has a network and an X server of its own.
# usage: window_desktop.sh TARVOLIN DRAGSOURCE SCREENSHOT_DIR
set -euo pipefail
program=$1
dragsource=$2
shots=$3
source "$(dirname "${BASH_SOURCE[0]}")/xdriver.sh"
needs import trayer xclip zbarimg
mkdir -p "$shots"
share="$HOME/dropped folder"
mkdir -p "$share"
echo "came by drag and drop" >"$share/note.txt"
url=http://10.77.0.1:8080
helpers=()
cleanup_helpers() {
  local helper
  for helper in "${helpers[@]}"; do kill "$helper" 2>/dev/null || true; done
  cleanup
}
trap cleanup_helpers EXIT

# visible_windows: the top-level windows on show, one a line.
visible_windows() {
  xdotool search --maxdepth 1 --onlyvisible --name '' 2>/dev/null | sort
}
# new_window BEFORE: the one top-level window shown now that was not among BEFORE, once it shows.
new_window() {
  local id
  for _ in $(seq 100); do
    id=$(comm -13 <(echo "$1") <(visible_windows) | head -n 1)
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
  fail "no new window"
}
# tray_menu SHOT KEY...: opens the tray icon's menu with the context button, pictures it as
# desktop-tray-SHOT and chooses with KEYs.
tray_menu() {
  local before menu
  before=$(visible_windows)
  xdotool mousemove --window "$icon" 10 10 click 3
  menu=$(new_window "$before")
  shot "$menu" "desktop-tray-$1"
  shift
  xdotool key --clearmodifiers "$@"
  gone "$menu"
}

trayer --edge bottom --align right --widthtype pixel --width 100 --height 32 2>>"$HOME/stderr" &
helpers+=($!)
start
terms=$(window "Terms and conditions")
press "$terms" Return
main=$(window "Tarvolin")

# The program's icon sits in the tray's panel, below the top-level windows.
icon=
for _ in $(seq 100); do
  for id in $(xdotool search --onlyvisible --classname tarvolin 2>/dev/null); do
    visible_windows | grep -qx "$id" || icon=$id
  done
  [ -n "$icon" ] && break
  sleep 0.1
done
[ -n "$icon" ] || fail "no icon in the tray"

# A folder dragged from another program's window and dropped on the window.
"$dragsource" "$share" >"$HOME/drag" 2>>"$HOME/stderr" &
helpers+=($!)
source_window=$(window "Drag source")
xdotool windowmove --sync "$source_window" 900 100
xdotool mousemove --window "$source_window" 40 30 mousedown 1
for step in 20 40 60 80 100; do
  xdotool mousemove_relative -- -$step 10
  sleep 0.1
done
xdotool mousemove --window "$main" 400 300
sleep 0.5
xdotool mousemove --window "$main" 410 300
sleep 0.5
xdotool mouseup 1
for _ in $(seq 50); do [ -s "$HOME/drag" ] && break; sleep 0.1; done
[ "$(cat "$HOME/drag")" = copy ] || fail "the window did not take the drop: \"$(cat "$HOME/drag")\""

# Start in the tray's menu (its first entry); the summary keeps the safe default, read-only.
tray_menu start Down Return
summary=$(window "Before sharing")
press "$summary" Return
gone "$summary"
before=$(visible_windows)
curl -sS --max-time 10 --retry 5 --retry-connrefused --retry-delay 1 -o "$HOME/got" "$url/note.txt" ||
  fail "no answer at $url"
cmp -s "$HOME/got" "$share/note.txt" || fail "the dropped folder is not the one served"
# The first client's message comes up beside the icon; a click puts it away.
message=$(new_window "$before")
shot root desktop-client-message
xdotool mousemove --window "$message" 20 20 click 1
gone "$message"

# The URL through the Copy button (Alt+C), as the clipboard has it, and in the QR code.
press "$main" alt+c
copied=
for _ in $(seq 50); do
  copied=$(xclip -o -selection clipboard 2>/dev/null) && [ -n "$copied" ] && break
  sleep 0.1
done
[ "$copied" = "$url" ] || fail "the clipboard holds \"$copied\", not $url"
shot "$main" desktop-running
scanned=$(zbarimg --raw -q "$shots/desktop-running.png") || fail "no QR code in the window"
[ "$scanned" = "$url" ] || fail "the QR code reads \"$scanned\", not $url"

# The message switched off (third entry), another client comes without one.
tray_menu message-off Down Down Down Return
before=$(visible_windows)
curl -sS --max-time 10 --interface 127.0.0.1 -o /dev/null "$url/note.txt" || fail "no answer to a second client"
sleep 3
[ "$(visible_windows)" = "$before" ] || fail "a message came although switched off"

# Quit (the last entry) asks while the share runs.
tray_menu quit Up Return
question=$(window "Tarvolin" "$main")
shot "$question" desktop-quit-question
press "$question" Return
ended
[ "$status" -eq 0 ] || fail "quitting ended with status $status"
grep -qx "notify=false" "$HOME/.config/Quenmark/Tarvolin.conf" || fail "the switched-off message is not stored"
echo "window desktop ok"
