#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# noattributes.sh SERVE: a share on a file system without user extended attributes (ramfs, in a
# mount namespace of its own) answers a PROPPATCH of a dead property with 507 for it, and still
# sets the modification time. Needs root for the mount; skipped otherwise.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/serve.sh"
need curl unshare
serve=$1

if [ "$serve" != --inside ]; then
  [ "$(id -u)" -eq 0 ] || { echo "needs root to mount"; exit 77; }
  exec timeout 60 unshare -m "$0" --inside "$1"
fi

WORK=$(mktemp -d)
mkdir -p "$WORK/share"
mount -t ramfs ramfs "$WORK/share"
start_server "$2"
# Detached at once, the mount goes when the server lets go of it; the folder can then be removed.
trap 'umount -l "$WORK/share"; stop_server' EXIT
echo "on ramfs" >"$SHARE/file.txt"
update='<?xml version="1.0"?><D:propertyupdate xmlns:D="DAV:" xmlns:x="urn:x"><D:set><D:prop>
<x:colour>red</x:colour><D:getlastmodified>Fri, 01 Feb 2013 09:03:04 GMT</D:getlastmodified></D:prop></D:set></D:propertyupdate>'
answer=$(curl -s -X PROPPATCH --data-binary "$update" "$URL/file.txt")
grep -q '<D:prop><colour xmlns="urn:x"/></D:prop><D:status>HTTP/1.1 507 Insufficient Storage</D:status>' <<<"$answer" \
  || fail "the dead property on ramfs: $answer"
grep -q '<D:prop><getlastmodified xmlns="DAV:"/></D:prop><D:status>HTTP/1.1 200 OK</D:status>' <<<"$answer" \
  || fail "the modification time on ramfs: $answer"
[ "$(stat -c %Y "$SHARE/file.txt")" = "$(date -d "2013-02-01 09:03:04 UTC" +%s)" ] || fail "the time was not set"
echo "ramfs: a dead property gets 507, the modification time is set: ok"
