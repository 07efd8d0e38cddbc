#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# rclonesync.sh SERVE: rclone's webdav remote keeps a tree of a few hundred files in step both
# ways, with a changed file in between, on the share's root and on a non-empty subfolder as the
# remote's root; with the owncloud vendor the files keep their modification times.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/serve.sh"
need rclone
serve=$1

start_server "$serve"
src=$WORK/source back=$WORK/back
make_tree "$src" 300
touch -d "2013-02-01 09:03:04 UTC" "$src/f4.txt" "$src/a/f1.bin"

rc() {
  # One try only: a refusal must not hide behind rclone's retries.
  timeout 60 rclone --config /dev/null --retries 1 --low-level-retries 1 "$@" 2>>"$WORK/rclone.err" \
    || { cat "$WORK/rclone.err" >&2; fail "rclone $*"; }
}
export RCLONE_CONFIG_T_TYPE=webdav RCLONE_CONFIG_T_URL="$URL/" RCLONE_CONFIG_T_VENDOR=other

rc sync "$src" t:
same_tree "$src" "$SHARE"
rc check "$src" t:
echo "changed at the source" >"$src/a/deep/f2.dat"
rm "$src/f8.txt"
rc sync "$src" t:
same_tree "$src" "$SHARE"
rc check "$src" t:
echo "changed in the share" >"$SHARE/b/keep.txt"
rc sync t: "$back"
same_tree "$SHARE" "$back"
rc check t: "$back"
! grep -q "412" "$WORK/rclone.err" || fail "rclone met a 412: $(grep 412 "$WORK/rclone.err")"
echo "rclone: sync up, a change, sync up, sync down, check: ok"

# The remote's root a folder with content: rclone takes the listing's first entry for it.
export RCLONE_CONFIG_S_TYPE=webdav RCLONE_CONFIG_S_URL="$URL/with%20blank/" RCLONE_CONFIG_S_VENDOR=other
[ "$(rc lsf s: | wc -l)" = "$(ls "$SHARE/with blank" | wc -l)" ] || fail "rclone lsf of the subfolder root"
rc copyto "$WORK/source/f4.txt" "s:new in sub.txt"
cmp "$SHARE/with blank/new in sub.txt" "$src/f4.txt" || fail "upload into the subfolder root"
rc check "$SHARE/with blank" s:
echo "rclone: a non-empty subfolder as the root: ok"

# The owncloud vendor sends each file's time along and reads it back from the listing.
rm -rf "${SHARE:?}"/*
export RCLONE_CONFIG_O_TYPE=webdav RCLONE_CONFIG_O_URL="$URL/" RCLONE_CONFIG_O_VENDOR=owncloud
rc copy "$src" o:
# Size, date, time to the second and name of every file.
times() { rc lsl "$1" | awk '{ print $1, $2, substr($3, 1, 8), $4, $5, $6 }' | sort -k4; }
[ "$(times o: | wc -l)" -eq "$(find "$src" -type f | wc -l)" ] || fail "rclone lsl of the owncloud remote lists $(times o: | wc -l) files"
diff <(times "$src") <(times o:) >&2 || fail "rclone lsl of the owncloud remote gives other times than the source"
[ "$(stat -c %Y "$SHARE/f4.txt")" = "$(date -d "2013-02-01 09:03:04 UTC" +%s)" ] || fail "f4.txt lost its time on disk"
rc check "$src" o:
echo "rclone: the owncloud vendor keeps modification times: ok"
