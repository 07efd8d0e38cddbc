#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# wgetmirror.sh SERVE: wget mirrors the share twice. The first run takes every file with its
# modification time; the second asks with If-Modified-Since and fetches no file again, only the
# listing page, which has no validators.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/serve.sh"
need wget
serve=$1

start_server "$serve"
for i in $(seq 1 12); do
  head -c $((i * 311)) /dev/urandom >"$SHARE/file $i.bin"
  touch -d "@$((1300000000 + i * 86461))" "$SHARE/file $i.bin"
done
echo "text" >"$SHARE/notes.txt"

mirror() {
  (cd "$WORK/mirror" && timeout 60 wget --mirror --no-parent --no-host-directories --no-verbose "$URL/") \
    >"$WORK/wget.log" 2>&1 || { cat "$WORK/wget.log" >&2; fail "wget --mirror"; }
}
mkdir -p "$WORK/mirror"
mirror
for f in "$SHARE"/*; do
  name=$(basename "$f")
  cmp -s "$f" "$WORK/mirror/$name" || fail "$name did not come down whole"
  [ "$(stat -c %Y "$f")" = "$(stat -c %Y "$WORK/mirror/$name")" ] || fail "$name did not keep its time"
done

mirror
fetched=$(grep -oE 'URL:[^ ]* \[[0-9/]*\] -> "[^"]*"' "$WORK/wget.log" | grep -v ' -> "index.html"' || true)
[ -z "$fetched" ] || fail "the second mirror fetched again: $fetched"
echo "wget: the second mirror fetched no file"
