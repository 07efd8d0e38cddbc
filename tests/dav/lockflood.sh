#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# lockflood.sh SERVE: one client address takes shared locks on the share until the server
# refuses more; a client of another address still locks a file, and a listing of a folder of 300
# files, and one of the locked share itself, stay small: each lock is listed once, at the
# resource it is rooted at. A read-only share takes no lock at all.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/serve.sh"
need curl
serve=$1

start_server "$serve"
mkdir -p "$SHARE/big"
for i in $(seq 1 300); do echo "$i" >"$SHARE/big/file $i.txt"; done
echo "theirs" >"$SHARE/other.txt"
lockinfo='<?xml version="1.0"?><D:lockinfo xmlns:D="DAV:"><D:lockscope><D:shared/></D:lockscope><D:locktype><D:write/></D:locktype><D:owner>flood</D:owner></D:lockinfo>'

# One curl for the whole flood, each LOCK on the connection it keeps.
urls=()
for i in $(seq 1 1100); do urls+=(-o /dev/null "$URL/"); done
codes=$(timeout 60 curl -s -w '%{http_code}\n' -X LOCK -H "Depth: infinity" -H "Timeout: Second-600" \
  --data-binary "$lockinfo" "${urls[@]}" | sort | uniq -c | awk '{ print $2 ":" $1 }' | tr '\n' ' ')
[ "$codes" = "200:1024 503:76 " ] || fail "the flood got $codes, not 1024 locks and then 503"

# Another address: loopback has all of 127/8.
code=$(timeout 10 curl -s -o /dev/null -w '%{http_code}' --interface 127.0.0.2 -X LOCK --data-binary "$lockinfo" "$URL/other.txt")
[ "$code" = 200 ] || fail "a lock from another address got $code"

size() { timeout 30 curl -s -X PROPFIND -H "Depth: 1" "$URL$1" | wc -c; }
listing=$(size /big/)
[ "$listing" -lt 200000 ] || fail "the listing of 300 files is $listing bytes"
root=$(size /)
[ "$root" -lt 1000000 ] || fail "the listing of the locked share is $root bytes"
echo "lock flood: 1024 locks for one address, another address locks, listings of $listing and $root bytes: ok"

# A share nobody may write to takes no lock: a lock would keep its writers out.
stop_server
WORK=
start_server "$serve" --read-only
code=$(timeout 10 curl -s -o /dev/null -w '%{http_code}' -X LOCK --data-binary "$lockinfo" "$URL/")
[ "$code" = 403 ] || fail "a lock on a read-only share got $code"
echo "lock on a read-only share: 403: ok"
