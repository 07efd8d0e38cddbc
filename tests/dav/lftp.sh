#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# lftp.sh SERVE: lftp mirrors a tree down from the share and another up into it (MKCOL, PUT and a
# PROPPATCH of each file's time); folders, names, sizes, checksums and times are compared with
# the source, and a second run of each finds nothing to do. lftp lists a folder from the index page
# the share gives it (every entry on one page) and stores each file's time to the minute that page
# shows, or, without PROPFIND, to the second of its Last-Modified; an upload keeps its times whole.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/serve.sh"
need lftp
serve=$1

# escaping_tree DIR: folders three deep, one of more entries than a listing page shows, and names
# that a link must escape or encode.
escaping_tree() {
  local dir=$1 i
  local odd=$'a&b <c> "q" #h ?x %41 +p;s=e \'t\' \xc3\xbc\xc3\xa9'
  mkdir -p "$dir/many" "$dir/one/two/three" "$dir/$odd/sub folder" "$dir/empty"
  for i in $(seq 1 40); do head -c $((i * 97 % 7000)) /dev/urandom >"$dir/many/file $i.bin"; done
  head -c 100000 /dev/urandom >"$dir/one/two/three/deep.bin"
  echo "top" >"$dir/top.txt"
  echo "odd" >"$dir/$odd/$odd.txt"
  head -c 3000 /dev/urandom >"$dir/$odd/sub folder/x#1.dat"
  : >"$dir/one/zero length"
  # Times far apart, so a time taken from the wrong entry shows.
  i=0
  while IFS= read -r -d '' f; do
    touch -d "@$((1300000000 + i * 86400 + i * 61))" "$f"
    i=$((i + 1))
  done < <(find "$dir" -type f -print0)
}
# folders A: the folder tree below A.
folders() { (cd "$1" && find . -mindepth 1 -type d | sort); }
# stamps A FORMAT: each file's modification time in FORMAT (find's -printf time fields).
stamps() { (cd "$1" && find . -type f -printf "$2 %p\n" | sort -k2); }

start_server "$serve"
escaping_tree "$SHARE/down"
escaping_tree "$WORK/up"

lf() {
  # lftp reconnects after each answer that closes the connection, which it counts as a retry.
  timeout 60 lftp -c "set cmd:fail-exit yes; set net:max-retries 3; set net:reconnect-interval-base 0; set net:timeout 10;
    set http:use-propfind yes; open $URL; $*" \
    >>"$WORK/lftp.log" 2>&1 || { cat "$WORK/lftp.log" >&2; fail "lftp $*"; }
}
lf "mirror down $WORK/mirrored"
same_tree "$SHARE/down" "$WORK/mirrored"
diff <(folders "$SHARE/down") <(folders "$WORK/mirrored") >&2 || fail "mirror down did not make the same folders"
diff <(stamps "$SHARE/down" '%TY-%Tm-%Td %TH:%TM') <(stamps "$WORK/mirrored" '%TY-%Tm-%Td %TH:%TM') >&2 \
  || fail "the mirrored files did not keep their times to the minute"

# Without PROPFIND, lftp takes each file's time from the Last-Modified of its download, to the second.
timeout 60 lftp -c "set cmd:fail-exit yes; set net:max-retries 3; set net:timeout 10; open $URL; mirror down $WORK/exact" \
  >>"$WORK/lftp.log" 2>&1 || { cat "$WORK/lftp.log" >&2; fail "lftp mirror down without PROPFIND"; }
diff <(stamps "$SHARE/down" '%T@' | sed 's/\.[0-9]* / /') <(stamps "$WORK/exact" '%T@' | sed 's/\.[0-9]* / /') >&2 \
  || fail "the files mirrored by their downloads did not keep their times to the second"

# Mirrored again, nothing has changed: sizes and times in the index match what came down.
: >"$WORK/lftp.log"
lf "mirror -v down $WORK/mirrored"
! grep -q "Transferring" "$WORK/lftp.log" || fail "a second mirror down fetched again: $(grep Transferring "$WORK/lftp.log")"

lf "mirror -R $WORK/up uploaded"
same_tree "$WORK/up" "$SHARE/uploaded"
diff <(folders "$WORK/up") <(folders "$SHARE/uploaded") >&2 || fail "mirror -R did not make the same folders"
diff <(stamps "$WORK/up" '%T@' | sed 's/\.[0-9]* / /') <(stamps "$SHARE/uploaded" '%T@' | sed 's/\.[0-9]* / /') >&2 \
  || fail "the uploaded files did not keep their times"
: >"$WORK/lftp.log"
lf "mirror -R -v $WORK/up uploaded"
! grep -q "Transferring" "$WORK/lftp.log" || fail "a second mirror -R sent again: $(grep Transferring "$WORK/lftp.log")"
echo "lftp: mirror down and mirror -R up of $(find "$WORK/up" -type f | wc -l) files, again with nothing to do: ok"
