#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# large.sh SERVE SCRATCH: a body beyond 4 GiB, by a resumable upload (two PATCH requests, the
# second one, with its checksum, from an offset past 3 GiB across the 4 GiB mark) and by a PUT, each stored with its
# length and its bytes, while the server's memory stays flat. The bodies are made and hashed as
# they are sent, and each stored file goes once it is checked: the disk holds one of them at a
# time. The share lies in SCRATCH, a folder on a disk (the temporary folder may be memory).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../dav/serve.sh"
need curl openssl sha1sum
serve=$1
mkdir -p "$2"
WORK=$(mktemp -d -p "$2")

size=$(((4 << 30) + (3 << 20) + 17))
first=$((3 << 30))
# stream SEED LENGTH: LENGTH bytes no two places share, made fast from SEED.
stream() { { openssl enc -aes-128-ctr -nosalt -pass pass:"$1" -in /dev/zero 2>/dev/null || true; } | head -c "$2"; }
# send METHOD PATH LENGTH [CURL OPTION...]: sends standard input as a body of LENGTH bytes,
# declared up front (not chunked); prints the status.
send() {
  local method=$1 path=$2 length=$3
  shift 3
  curl -s -o /dev/null -D "$WORK/answer" -X "$method" -T - -H "Content-Length: $length" -H 'Transfer-Encoding:' \
    -H 'Expect:' "$@" "$URL$path" -w '%{http_code}'
}
# Bodies sent between hash_sent and sent_hashed are hashed on their way (`stream ... | tee
# /dev/fd/3 | send ...`); sent_hashed, called in the script's own shell, leaves their SHA-1 in SENT.
hash_sent() { exec 3> >(sha1sum | cut -d' ' -f1 >"$WORK/sent.sha1"); HASH_PID=$!; }
sent_hashed() { exec 3>&-; wait "$HASH_PID"; SENT=$(cat "$WORK/sent.sha1"); }
expect() { [ "$2" = "$3" ] || fail "$1: got '$2', expected '$3'"; }
# stored NAME SUM: NAME holds the whole body, whose SHA-1 is SUM; it goes once checked.
stored() {
  expect "the length of $1" "$(stat -c %s "$SHARE/$1")" "$size"
  expect "the bytes of $1" "$(sha1sum <"$SHARE/$1" | cut -d' ' -f1)" "$2"
  rm "$SHARE/$1"
}

start_server "$serve"

curl -s -o /dev/null -D "$WORK/created" -X POST -H 'Tus-Resumable: 1.0.0' -H "Upload-Length: $size" \
  -H "Upload-Metadata: filename $(printf huge.bin | base64)" "$URL/_/tus/"
up=$(tr -d '\r' <"$WORK/created" | sed -n 's/^Location: //p')
[ -n "$up" ] || fail "the upload of $size bytes was not created"
tus=(-H 'Tus-Resumable: 1.0.0' -H 'Content-Type: application/offset+octet-stream')
hash_sent
expect "the first 3 GiB" "$(stream first "$first" | tee /dev/fd/3 | send PATCH "$up" "$first" "${tus[@]}" -H 'Upload-Offset: 0')" 204
expect "the offset after 3 GiB" "$(tr -d '\r' <"$WORK/answer" | sed -n 's/^Upload-Offset: //p')" "$first"
# The rest, over 1 GiB, with its checksum: hashed as it is stored.
checksum=$(stream rest $((size - first)) | openssl dgst -sha1 -binary | base64 -w0)
expect "the rest" "$(stream rest $((size - first)) | tee /dev/fd/3 | send PATCH "$up" $((size - first)) "${tus[@]}" \
  -H "Upload-Offset: $first" -H "Upload-Checksum: sha1 $checksum")" 204
expect "the offset at the end" "$(tr -d '\r' <"$WORK/answer" | sed -n 's/^Upload-Offset: //p')" "$size"
sent_hashed
stored huge.bin "$SENT"
[ -z "$(find "$SHARE" -name '.part-tarvolin-*')" ] || fail "the finished upload left its part file"

hash_sent
expect "a PUT" "$(stream put "$size" | tee /dev/fd/3 | send PUT /put.bin "$size")" 201
sent_hashed
stored put.bin "$SENT"
flat_memory "two bodies of $size bytes"
echo "large bodies: $size bytes by tus and by PUT"
