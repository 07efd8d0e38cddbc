#!/usr/bin/env bash
# lftp.sh SERVE: lftp mirrors files down from the share and a tree up into it (MKCOL, PUT and a
# PROPPATCH of each file's time); names, sizes, checksums and times are compared with the source.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/serve.sh"
need lftp
serve=$1

start_server "$serve"
# lftp reads a folder's content from the listing page (GET), which shows 24 entries a page and
# links folders without a trailing "/": what it mirrors down is one page of one folder's files.
mkdir -p "$SHARE/down"
for i in $(seq 1 24); do head -c $((i * 97 % 7000)) /dev/urandom >"$SHARE/down/file $i.bin"; done
make_tree "$WORK/up" 120

lf() {
  # lftp reconnects after each answer that closes the connection, which it counts as a retry.
  timeout 60 lftp -c "set cmd:fail-exit yes; set net:max-retries 3; set net:reconnect-interval-base 0; set net:timeout 10;
    set http:use-propfind yes; open $URL; $*" \
    >>"$WORK/lftp.log" 2>&1 || { cat "$WORK/lftp.log" >&2; fail "lftp $*"; }
}
lf "mirror down $WORK/mirrored"
same_tree "$SHARE/down" "$WORK/mirrored"
lf "mirror -R $WORK/up uploaded"
same_tree "$WORK/up" "$SHARE/uploaded"
stamps() { (cd "$1" && find . -type f -printf '%T@ %p\n' | sed 's/\.[0-9]* / /' | sort -k2); }
diff <(stamps "$WORK/up") <(stamps "$SHARE/uploaded") >&2 || fail "the uploaded files did not keep their times"
echo "lftp: mirror down and mirror -R up: ok"
