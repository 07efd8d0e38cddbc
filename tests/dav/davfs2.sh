#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# davfs2.sh SERVE: the kernel file system davfs2, mounted with its default settings (only its
# cache kept in the test's folder) in a mount namespace of its own, takes a tree copied in with
# cp -a, an editor's save (a temporary file renamed over the old one) and an rsync; the share
# then holds the same files. Directory reads on such a mount fail in some sandboxes, so the
# files are checked on the server's side. Needs root for the mount; skipped otherwise.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/serve.sh"
serve=$1

if [ "$serve" != --inside ]; then
  [ "$(id -u)" -eq 0 ] || { echo "needs root to mount"; exit 77; }
  need mount.davfs rsync unshare
  start_server "$serve"
  src=$WORK/source
  make_tree "$src" 200
  echo "first draft" >"$SHARE/notes.txt"
  printf 'cache_dir %s\n' "$WORK/cache" >"$WORK/davfs2.conf"
  mkdir -p "$WORK/mnt" "$WORK/cache"
  # davfs2 keeps its cache as a user of its own (its package makes it), in a folder of its group
  # as its default one is, which that user must reach.
  chmod 711 "$WORK"
  chgrp davfs2 "$WORK/cache"
  chmod 775 "$WORK/cache"
  WORK=$WORK URL=$URL timeout 180 unshare -m "$0" --inside 2>"$WORK/davfs2.err" \
    || { cat "$WORK/davfs2.err" >&2; fail "davfs2 steps"; }
  same_tree "$src" "$SHARE/copied"
  same_tree "$src" "$SHARE/synced"
  same notes.txt "second draft"
  echo "davfs2: cp -a of a tree, an editor's save, rsync: ok"
  exit 0
fi

# Inside the namespace: the mount is gone with it, whatever happens.
trap - EXIT
mnt=$WORK/mnt
# davfs2 asks for a user name and a password: none for this share.
printf '\n\n' | mount -t davfs -o conf="$WORK/davfs2.conf" "$URL/" "$mnt" >/dev/null
cp -a "$WORK/source" "$mnt/copied"
printf 'second draft\n' >"$mnt/.notes.txt.swp"
mv "$mnt/.notes.txt.swp" "$mnt/notes.txt"
rsync -r "$WORK/source/" "$mnt/synced/"
# The files go up when it is unmounted at the latest.
umount "$mnt"
