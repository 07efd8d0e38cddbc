#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# zip.sh SERVE: the zips of folders that tarvolin-serve makes, read back by unzip and Python's
# zipfile: every file with its content, UTF-8 names, compressed types stored and the rest
# deflated, the program's own files and part files left out (of the listing and the search too), a selection posted from a form, a client that
# leaves in the middle, and a tree of 5 GiB (a sparse file) with its ZIP64 fields.
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../dav/serve.sh"
need curl unzip zipinfo python3 truncate
serve=$1

start_server "$serve"

make_tree "$SHARE/tree" 40
seq 1 20000 >"$SHARE/tree/Ärger ü.txt"
head -c 200000 /dev/urandom >"$SHARE/tree/a/photo.jpg"
mkdir -p "$SHARE/tree/empty folder" "$WORK/home/.tarvolin"
echo "the program's own" >"$WORK/home/.tarvolin/secret.cnf"
ln -s "$WORK/home/.tarvolin" "$SHARE/tree/linked-data"
echo "half an upload" >"$SHARE/tree/.part-tarvolin-0123456789abcdef"

curl -sf -o "$WORK/tree.zip" -D "$WORK/tree.head" "$URL/_/zip?path=/tree/" || fail "no zip"
grep -qi '^Content-Disposition: attachment; filename="tree.zip"' "$WORK/tree.head" || { cat "$WORK/tree.head" fail "zip named wrongly"; }
unzip -tq "$WORK/tree.zip" >/dev/null || fail "unzip -t found faults"
mkdir "$WORK/out"
(cd "$WORK/out" && unzip -q "$WORK/tree.zip")
curl -sf "$URL/_/api/list?path=/tree/" | grep -q '"a"' || fail "no listing of the tree"
! curl -sf "$URL/_/api/list?path=/tree/" | grep -q 'linked-data' || fail "the program's own files were listed"
! curl -sf "$URL/_/api/search?path=/&q=secret" | grep -q 'secret' || fail "the program's own files were found"
! curl -sf "$URL/_/api/list?path=/tree/" | grep -q 'part-tarvolin' || fail "a part file was listed"
rm "$SHARE/tree/linked-data" "$SHARE/tree/.part-tarvolin-0123456789abcdef"
same_tree "$SHARE/tree" "$WORK/out"
[ -d "$WORK/out/empty folder" ] || fail "the empty folder is missing"
[ ! -e "$WORK/out/linked-data" ] || fail "the program's own files were zipped"
[ ! -e "$WORK/out/.part-tarvolin-0123456789abcdef" ] || fail "a part file was zipped"
zipinfo "$WORK/tree.zip" | grep -E ' stor .* a/photo\.jpg$' >/dev/null || fail "a JPEG was not stored"
zipinfo "$WORK/tree.zip" | grep -E ' defN .* Ärger ü\.txt$' >/dev/null || fail "a text was not deflated"
echo "zip: tree: ok"

curl -sf -o "$WORK/picked.zip" --data 'path=/tree/&n=b&n=with+blank' "$URL/_/zip" || fail "no zip of a selection"
names=$(zipinfo -1 "$WORK/picked.zip" | sed 's,/.*,,' | sort -u | tr '\n' ,)
[ "$names" = "b,with blank," ] || fail "the selection zipped $names"
echo "zip: selection: ok"

mkdir "$SHARE/huge"
truncate -s 5G "$SHARE/huge/zeros.mp4"
echo "after the gigabytes" >"$SHARE/huge/zz-small.txt"

# A client that leaves in the middle: the server goes on serving the others.
curl -s "$URL/_/zip?path=/huge/" | head -c 3000000 >/dev/null || true
curl -sf "$URL/_/api/list?path=/huge/" | grep -q '"zz-small.txt"' || fail "no answer after a client left"
kill -0 "$SERVER_PID" || fail "the server has gone"
echo "zip: a client leaving: ok"

timeout 120 python3 "$here/zip64_check.py" "$URL/_/zip?path=/huge/" zeros.mp4 $((5 << 30)) zz-small.txt \
  "after the gigabytes
" || fail "zip64 archive read back wrongly"
