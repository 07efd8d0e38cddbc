#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# gvfs.sh SERVE: GNOME's WebDAV client mounts the share inside a D-Bus session of its own, lists
# it, copies both ways, moves and removes; the files on disk are checked after every step.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/serve.sh"
need gio dbus-run-session
[ -x /usr/libexec/gvfsd-dav ] || { echo "gvfs-backends is not installed (scripts/test installs it)" >&2; exit 1; }
serve=$1

if [ "$serve" != --inside ]; then
  start_server "$serve"
  echo "already here" >"$SHARE/existing.txt"
  mkdir -p "$SHARE/sub folder"
  echo "inner" >"$SHARE/sub folder/in.txt"
  mkdir -p "$WORK/run" "$WORK/gio-home"
  chmod 700 "$WORK/run"
  # gvfs keeps its daemons in the session: they end with it.
  XDG_RUNTIME_DIR=$WORK/run HOME=$WORK/gio-home SHARE=$SHARE WORK=$WORK PORT=$PORT \
    timeout 60 dbus-run-session -- "$0" --inside 2>"$WORK/gio.err" || { cat "$WORK/gio.err" >&2; fail "gvfs steps"; }
  echo "gvfs: mount, list, copy both ways, move, remove: ok"
  exit 0
fi

# Inside the session: the same checks, with the server of the outer run.
trap - EXIT
dav=dav://127.0.0.1:$PORT
gio mount "$dav/" </dev/null || fail "gio mount $dav/"
listing=$(gio list "$dav/")
[ "$(sort <<<"$listing" | tr '\n' ' ')" = "existing.txt sub folder " ] || fail "gio list shows: $listing"
[ "$(gio list "$dav/sub%20folder/")" = "in.txt" ] || fail "gio list of the subfolder"
gio info "$dav/existing.txt" | grep -q "standard::size: 13" || fail "gio info does not give the size"
echo "from the desktop" >"$WORK/up.txt"
gio copy "$WORK/up.txt" "$dav/up.txt"
same up.txt "from the desktop"
gio copy "$dav/sub%20folder/in.txt" "$WORK/down.txt"
[ "$(cat "$WORK/down.txt")" = "inner" ] || fail "gio copy down gave $(cat "$WORK/down.txt")"
echo "changed" >"$WORK/up.txt"
gio copy "$WORK/up.txt" "$dav/up.txt"
same up.txt "changed"
gio move "$dav/up.txt" "$dav/sub%20folder/moved.txt"
gone up.txt
same "sub folder/moved.txt" "changed"
gio mkdir "$dav/made"
folder made
gio remove "$dav/existing.txt"
gone existing.txt
gio remove "$dav/made"
gone made
gio mount -u "$dav/"
