#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# tusclient.sh SERVE BUILDDIR: the npm tus client, installed into BUILDDIR from the committed lock
# file (never globally), uploads 1 GiB, gives up at about half and resumes; and an upload given up
# on, whose server is killed and started again, is resumed from where the server had it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../dav/serve.sh"
need node npm openssl sha1sum
serve=$1 build=$2

mkdir -p "$build"
cp "$here/npm/package.json" "$here/npm/package-lock.json" "$here/npm/client.mjs" "$build/"
# Installed once per build tree; the lock file pins every package with its checksum.
if ! cmp -s "$here/npm/package-lock.json" "$build/node_modules/.package-lock.json.installed" 2>/dev/null; then
  (cd "$build" && timeout 300 npm ci --no-audit --no-fund --loglevel=error) >&2
  cp "$here/npm/package-lock.json" "$build/node_modules/.package-lock.json.installed"
fi

start_server "$serve"
# Bytes that no two places share, made fast: a cut in the wrong place shows.
random_file() { { openssl enc -aes-128-ctr -nosalt -pass pass:"$2" -in /dev/zero 2>/dev/null || true; } | head -c "$3" >"$1"; }
random_file "$WORK/big.bin" big $((1024 * 1024 * 1024))
same_bytes() { [ "$(sha1sum <"$1" | cut -d' ' -f1)" = "$(sha1sum <"$SHARE/$2" | cut -d' ' -f1)" ] || fail "$2 differs from what was sent"; }
no_part_files() {
  local left
  left=$(find "$SHARE" -name '.part-tarvolin-*')
  [ -z "$left" ] || fail "part files left: $left"
}

timeout 120 node "$build/client.mjs" cut "$URL" "$WORK/big.bin" big.bin
same_bytes "$WORK/big.bin" big.bin
no_part_files
rm "$SHARE/big.bin"

# Killed, not stopped: what the server recorded before it went is all there is.
upload=$(timeout 120 node "$build/client.mjs" begin "$URL" "$WORK/big.bin" restarted.bin)
flat_memory "1.5 GiB of uploads"
kill -KILL "$SERVER_PID"
wait "$SERVER_PID" 2>/dev/null || true
[ -n "$(find "$SHARE" -name '.part-tarvolin-*')" ] || fail "the unfinished upload left no part file"
HOME=$WORK/home "$serve" --address 127.0.0.1 --port "$PORT" --upload --delete "$SHARE" >"$WORK/serve2.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 1 100); do
  grep -q "http://127.0.0.1:$PORT" "$WORK/serve2.log" && break
  sleep 0.1
done
# The start-up sweep runs on its own thread; the upload must outlive it.
sleep 1
timeout 120 node "$build/client.mjs" resume "$URL" "$WORK/big.bin" "$upload"
same_bytes "$WORK/big.bin" restarted.bin
no_part_files
echo "tus client: cut and resumed, resumed after a restart"
