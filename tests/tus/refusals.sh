#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# refusals.sh SERVE: resumable uploads driven by curl: what the server refuses leaves nothing
# beyond what was rightly written (a wrong offset, more bytes than announced, a wrong key, another
# site's page, too many uploads, a checksum that does not match), a name that exists is refused, kept beside or replaced (with the
# right to delete alone), and an upload its client leaves expires, while the server runs and
# across a restart.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../dav/serve.sh"
need curl base64 openssl
serve=$1

b64() { printf '%s' "$1" | base64 -w0; }
# create NAME LENGTH [CONFLICT]: announces an upload; prints the status, then the Location.
create() {
  local meta="filename $(b64 "$1")"
  [ -z "${3:-}" ] || meta="$meta,conflict $(b64 "$3")"
  curl -s -o /dev/null -D "$WORK/created" -X POST -H 'Tus-Resumable: 1.0.0' -H "Upload-Length: $2" \
    -H "Upload-Metadata: $meta" "$URL/_/tus/" -w '%{http_code}\n'
  echo "$(tr -d '\r' <"$WORK/created" | sed -n 's/^Location: //p')"
}
# patch UPLOAD OFFSET BYTES [CURL OPTION...]: sends BYTES at OFFSET; prints the status.
patch() {
  local up=$1 at=$2 bytes=$3
  shift 3
  printf '%s' "$bytes" | curl -s -o /dev/null -X PATCH -H 'Tus-Resumable: 1.0.0' -H "Upload-Offset: $at" \
    -H 'Content-Type: application/offset+octet-stream' "$@" --data-binary @- "$URL$up" -w '%{http_code}'
}
# sha1 BYTES: the base64 of their SHA-1, as Upload-Checksum gives it.
sha1() { printf '%s' "$1" | openssl dgst -sha1 -binary | base64 -w0; }
# offset UPLOAD: the offset HEAD gives, or the status when it is no 200.
offset() {
  local status
  status=$(curl -s -o /dev/null -D "$WORK/head" -I -H 'Tus-Resumable: 1.0.0' "$URL$1" -w '%{http_code}')
  [ "$status" = 200 ] || { echo "$status"; return; }
  tr -d '\r' <"$WORK/head" | sed -n 's/^Upload-Offset: //p'
}
expect() { [ "$2" = "$3" ] || fail "$1: got '$2', expected '$3'"; }
# part_bytes: the bytes every part file in the share holds, added up.
part_bytes() { find "$SHARE" -name '.part-tarvolin-*' ! -name '*.upload' -printf '%s\n' | awk '{n += $1} END {print n + 0}'; }
part_count() { find "$SHARE" -name '.part-tarvolin-*' | wc -l; }
restart() {
  kill -KILL "$SERVER_PID" 2>/dev/null || true
  wait "$SERVER_PID" 2>/dev/null || true
  HOME=$WORK/home "$serve" --address 127.0.0.1 --port "$PORT" "$@" "$SHARE" >"$WORK/serve.log" 2>&1 &
  SERVER_PID=$!
  for _ in $(seq 1 100); do
    grep -q "http://127.0.0.1:$PORT" "$WORK/serve.log" && return
    sleep 0.1
  done
  fail "the server did not start again"
}

start_server "$serve"

# The protocol's version is asked; a length that comes later is not taken.
expect "no Tus-Resumable" "$(curl -s -o /dev/null -X POST -H 'Upload-Length: 3' "$URL/_/tus/" -w '%{http_code}')" 412
expect "deferred length" "$(curl -s -o /dev/null -X POST -H 'Tus-Resumable: 1.0.0' -H 'Upload-Defer-Length: 1' \
  -H "Upload-Metadata: filename $(b64 x)" "$URL/_/tus/" -w '%{http_code}')" 400
curl -s -o /dev/null -X OPTIONS -D "$WORK/options" "$URL/_/tus/"
expect "OPTIONS" "$(tr -d '\r' <"$WORK/options" | grep -cxE 'Tus-Extension: creation,termination,expiration,checksum|Tus-Checksum-Algorithm: sha1')" 2

{ read -r status; read -r up; } < <(create a.bin 10)
expect "creation" "$status" 201
# A wrong offset is refused and changes nothing.
expect "offset ahead" "$(patch "$up" 3 abc)" 409
expect "offset kept" "$(offset "$up")" 0
expect "part file after a wrong offset" "$(part_bytes)" 0
expect "first bytes" "$(patch "$up" 0 hello)" 204
expect "offset behind" "$(patch "$up" 2 llo)" 409
expect "offset after two refusals" "$(offset "$up")" 5
# More bytes than announced: refused before any is kept.
expect "too many bytes" "$(patch "$up" 5 abcdef)" 413
expect "offset after too many" "$(offset "$up")" 5
expect "part file after too many" "$(part_bytes)" 5
gone a.bin
# Another site's page cannot send a browser's bytes here.
expect "another site" "$(printf xy | curl -s -o /dev/null -X PATCH -H 'Origin: http://elsewhere.example' \
  -H 'Tus-Resumable: 1.0.0' -H 'Upload-Offset: 5' -H 'Content-Type: application/offset+octet-stream' \
  --data-binary @- "$URL$up" -w '%{http_code}')" 403
expect "another site's creation" "$(curl -s -o /dev/null -X POST -H 'Origin: http://elsewhere.example' \
  -H 'Tus-Resumable: 1.0.0' -H 'Upload-Length: 3' -H "Upload-Metadata: filename $(b64 y)" "$URL/_/tus/" -w '%{http_code}')" 403
# The key is the upload's: the same part file with another key is none.
expect "wrong key" "$(offset "${up%-*}-00000000000000000000000000000000")" 404
expect "last bytes" "$(patch "$up" 5 world)" 204
same a.bin helloworld
expect "part files after the end" "$(part_count)" 0
expect "a finished upload" "$(offset "$up")" 404

# A checksum of the PATCH's bytes: they count when they match, none of them when they do not,
# nor when they stop short. A checksum the server cannot check is refused.
{ read -r status; read -r up; } < <(create checked.bin 10)
expect "bytes that match their checksum" "$(patch "$up" 0 hello -H "Upload-Checksum: sha1 $(sha1 hello)")" 204
expect "offset after a checksum" "$(offset "$up")" 5
expect "bytes that do not match" "$(patch "$up" 5 world -H "Upload-Checksum: sha1 $(sha1 WORLD)")" 460
expect "offset after a mismatch" "$(offset "$up")" 5
expect "part file after a mismatch" "$(part_bytes)" 5
for checksum in "md5 $(printf world | openssl dgst -md5 -binary | base64 -w0)" "sha1 not*base64" \
  "sha1 $(printf 0123456789012345678 | base64 -w0)" "sha1" "sha1 $(sha1 world) more"; do
  expect "checksum '$checksum'" "$(patch "$up" 5 world -H "Upload-Checksum: $checksum")" 400
done
expect "offset after checksums refused" "$(offset "$up")" 5
expect "the checked end" "$(patch "$up" 5 world -H "Upload-Checksum: sha1 $(sha1 world)")" 204
same checked.bin helloworld
# Cut after 8 KiB of its 20 KB (more than the server waits for before it begins to store them),
# which the part file took meanwhile: none of them counts.
{ read -r status; read -r up; } < <(create cut.bin 20000)
exec 5<>"/dev/tcp/127.0.0.1/$PORT"
{
  printf 'PATCH %s HTTP/1.1\r\nHost: 127.0.0.1\r\nTus-Resumable: 1.0.0\r\nUpload-Offset: 0\r\n' "$up"
  printf 'Upload-Checksum: sha1 %s\r\nContent-Type: application/offset+octet-stream\r\nContent-Length: 20000\r\n\r\n' \
    "$(head -c 20000 /dev/zero | openssl dgst -sha1 -binary | base64 -w0)"
  head -c 8192 /dev/zero
} >&5
for _ in $(seq 1 50); do
  [ "$(part_bytes)" = 8192 ] && break
  sleep 0.1
done
expect "part file while a checked PATCH arrives" "$(part_bytes)" 8192
exec 5>&-
for _ in $(seq 1 50); do
  [ "$(part_bytes)" = 0 ] && break
  sleep 0.1
done
expect "part file after a checked PATCH was cut" "$(part_bytes)" 0
expect "offset after a checked PATCH was cut" "$(offset "$up")" 0
curl -s -o /dev/null -X DELETE -H 'Tus-Resumable: 1.0.0' "$URL$up"

# Given up: nothing stays.
{ read -r status; read -r up; } < <(create given-up.bin 8)
expect "some bytes" "$(patch "$up" 0 abc)" 204
expect "termination" "$(curl -s -o /dev/null -X DELETE -H 'Tus-Resumable: 1.0.0' "$URL$up" -w '%{http_code}')" 204
expect "part files after the termination" "$(part_count)" 0
expect "a terminated upload" "$(offset "$up")" 404

# Lengths beyond 32 bits.
{ read -r status; read -r up; } < <(create huge.bin 5368709120)
expect "a 5 GiB creation" "$status" 201
[ "$(curl -s -I -H 'Tus-Resumable: 1.0.0' "$URL$up" | tr -d '\r' | sed -n 's/^Upload-Length: //p')" = 5368709120 ] \
  || fail "the length of 5 GiB does not come back"
curl -s -o /dev/null -X DELETE -H 'Tus-Resumable: 1.0.0' "$URL$up"

# A name that exists: refused unless the client says what to do (the page asks its person;
# skipping is the refusal, taken as it is).
printf old >"$SHARE/taken.txt"
{ read -r status; read -r up; } < <(create taken.txt 3)
expect "a name taken" "$status" 409
expect "part files after a name taken" "$(part_count)" 0
same taken.txt old
{ read -r status; read -r up; } < <(create taken.txt 3 keep)
expect "kept beside" "$(patch "$up" 0 new)" 204
same taken.txt old
same "taken (1).txt" new
{ read -r status; read -r up; } < <(create taken.txt 3 keep)
expect "kept beside again" "$(patch "$up" 0 two)" 204
same "taken (2).txt" two
{ read -r status; read -r up; } < <(create taken.txt 4 replace)
expect "replaced" "$(patch "$up" 0 more)" 204
same taken.txt more

# Too many unfinished uploads from one address.
for i in $(seq 1 64); do
  { read -r status; read -r up; } < <(create "many$i" 5)
  expect "upload $i of many" "$status" 201
done
{ read -r status; read -r up; } < <(create many65 5)
expect "one upload too many" "$status" 429

# Without the right to delete, a replacement is refused, at the creation and at the end.
restart --upload
{ read -r status; read -r up; } < <(create taken.txt 3 replace)
expect "replacing without the right to delete" "$status" 412
same taken.txt more
# Read-only: no upload at all.
restart
{ read -r status; read -r up; } < <(create fresh.txt 3)
expect "a read-only share" "$status" 403

# Expiry, while the server runs and for what a killed one left.
find "$SHARE" -name '.part-tarvolin-*' -delete
export TARVOLIN_UPLOAD_LIFETIME=2
restart --upload --delete
{ read -r status; read -r up; } < <(create expiring.bin 10)
expect "bytes before the expiry" "$(patch "$up" 0 early)" 204
sleep 3
expect "part files after the expiry" "$(part_count)" 0
expect "an expired upload" "$(offset "$up")" 404
{ read -r status; read -r up; } < <(create left.bin 10)
expect "bytes before the kill" "$(patch "$up" 0 early)" 204
kill -KILL "$SERVER_PID"
sleep 3
restart --upload --delete
for _ in $(seq 1 50); do
  [ "$(part_count)" = 0 ] && break
  sleep 0.1
done
expect "part files an expired upload left behind" "$(part_count)" 0
gone left.bin
echo "tus refusals: all as expected"
