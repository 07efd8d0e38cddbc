#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# transfers.sh SERVE: real clients that lean on HEAD, ranges and chunked uploads against
# tarvolin-serve: lftp mirrors the share (it takes each file's size from HEAD), and Node's fetch,
# which writes its header names in lower case, streams an upload in chunks, reads a file's tail
# by a suffix range and asks HEAD for a size.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/serve.sh"
need lftp node cmp
serve=$1

start_server "$serve"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

head -c 300000 /dev/urandom >"$SHARE/big.bin"
echo "a small file" >"$SHARE/small.txt"

mirror=$WORK/mirror
timeout 60 lftp -c "set net:max-retries 1; set net:timeout 10; mirror -x '^_i/' $URL/ $mirror" \
  || fail "lftp mirror failed"
for name in big.bin small.txt; do
  cmp "$SHARE/$name" "$mirror/$name" || fail "lftp mirrored $name wrongly"
done
echo "lftp: mirror: ok"

cat >"$WORK/fetch.mjs" <<'EOF'
const [url, local] = process.argv.slice(2);
import { readFileSync } from 'node:fs';
const check = (ok, what) => { if (!ok) { console.error('FAIL: ' + what); process.exit(1); } };

// An upload from a stream has no length: fetch sends it in chunks.
const data = Buffer.alloc(3000000);
for (let i = 0; i < data.length; ++i) data[i] = (i * 7 + (i >> 8)) & 0xff;
const body = new ReadableStream({
  start(controller) {
    for (let at = 0; at < data.length; at += 65000) controller.enqueue(data.subarray(at, at + 65000));
    controller.close();
  },
});
const put = await fetch(url + '/streamed.bin', { method: 'PUT', body, duplex: 'half' });
check(put.status === 201, 'streamed PUT answered ' + put.status);
check(readFileSync(local + '/streamed.bin').equals(data), 'streamed PUT stored other bytes');

const tail = await fetch(url + '/big.bin', { headers: { range: 'bytes=-500' } });
check(tail.status === 206, 'suffix range answered ' + tail.status);
const big = readFileSync(local + '/big.bin');
check(Buffer.from(await tail.arrayBuffer()).equals(big.subarray(big.length - 500)), 'suffix range sent other bytes');

const head = await fetch(url + '/big.bin', { method: 'HEAD' });
check(head.status === 200 && head.headers.get('content-length') === String(big.length), 'HEAD gave no size');
console.log('node fetch: streamed upload, suffix range, HEAD: ok');
EOF
timeout 60 node "$WORK/fetch.mjs" "$URL" "$SHARE" || fail "node fetch"
