#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# npmclient.sh SERVE BUILDDIR: the npm WebDAV client library, installed into BUILDDIR from the
# committed lock file (never globally), lists, reads, writes, copies and moves on the share.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/serve.sh"
need node npm
serve=$1 build=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

mkdir -p "$build"
cp "$here/npm/package.json" "$here/npm/package-lock.json" "$here/npm/client.mjs" "$build/"
# Installed once per build tree; the lock file pins every package with its checksum.
if ! cmp -s "$here/npm/package-lock.json" "$build/node_modules/.package-lock.json.installed" 2>/dev/null; then
  (cd "$build" && timeout 300 npm ci --no-audit --no-fund --loglevel=error) >&2
  cp "$here/npm/package-lock.json" "$build/node_modules/.package-lock.json.installed"
fi

start_server "$serve"
echo "already here" >"$SHARE/top.txt"
mkdir -p "$SHARE/sub/deeper"
echo "inner" >"$SHARE/sub/inner.txt"
echo "leaf" >"$SHARE/sub/deeper/leaf.txt"
timeout 60 node "$build/client.mjs" "$URL" "$SHARE"
