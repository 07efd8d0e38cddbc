#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# clients.sh SERVE: cadaver and rclone each list the share, upload a new file, create a folder,
# copy and move a file and delete, against tarvolin-serve; the files on disk are checked after
# every step.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/serve.sh"
need cadaver rclone
serve=$1

start_server "$serve"
echo "already here" >"$SHARE/existing.txt"
local_dir=$WORK/local
mkdir -p "$local_dir"

# cadaver reads its commands from standard input; one command per run, so each step is checked.
cadaver_do() {
  local out
  out=$(cd "$local_dir" && printf '%s\nquit\n' "$1" | timeout 60 cadaver "$URL/" 2>&1) || fail "cadaver '$1': $out"
  grep -q "succeeded" <<<"$out" || fail "cadaver '$1' did not succeed: $out"
  printf '%s\n' "$out"
}

echo "cadaver content" >"$local_dir/cad.txt"
# grep reads the whole listing: an early exit would break the pipe and fail the step under pipefail.
cadaver_do "ls" | grep "existing.txt" >/dev/null || fail "cadaver ls does not show existing.txt"
cadaver_do "put cad.txt"
same cad.txt "cadaver content"
cadaver_do "mkdir cadfolder"
folder cadfolder
cadaver_do "copy cad.txt cadfolder/copied.txt"
same cad.txt "cadaver content"
same cadfolder/copied.txt "cadaver content"
cadaver_do "move cad.txt moved.txt"
gone cad.txt
same moved.txt "cadaver content"
cadaver_do "ls cadfolder" | grep "copied.txt" >/dev/null || fail "cadaver ls cadfolder does not show copied.txt"
cadaver_do "delete moved.txt"
gone moved.txt
cadaver_do "rmcol cadfolder"
gone cadfolder
same existing.txt "already here"
echo "cadaver: list, upload, create folder, copy, move, delete: ok"

# rclone with a remote made of environment variables and no configuration file.
export RCLONE_CONFIG_T_TYPE=webdav RCLONE_CONFIG_T_URL="$URL/" RCLONE_CONFIG_T_VENDOR=other
rclone_do() {
  timeout 60 rclone --config /dev/null --low-level-retries 1 --retries 1 "$@" 2>"$WORK/rclone.err" \
    || fail "rclone $*: $(cat "$WORK/rclone.err")"
}

echo "rclone content" >"$local_dir/rc.txt"
[ "$(rclone_do lsf t:)" = "existing.txt" ] || fail "rclone lsf t: should list existing.txt alone"
rclone_do copyto "$local_dir/rc.txt" t:rc.txt
same rc.txt "rclone content"
rclone_do mkdir t:rcfolder
folder rcfolder
rclone_do copyto t:rc.txt t:rcfolder/copied.txt
same rc.txt "rclone content"
same rcfolder/copied.txt "rclone content"
rclone_do moveto t:rc.txt t:moved.txt
gone rc.txt
same moved.txt "rclone content"
[ "$(rclone_do lsf -R t: | sort | tr '\n' ' ')" = "existing.txt moved.txt rcfolder/ rcfolder/copied.txt " ] \
  || fail "rclone lsf -R t: lists $(rclone_do lsf -R t: | tr '\n' ' ')"
rclone_do deletefile t:moved.txt
gone moved.txt
rclone_do deletefile t:rcfolder/copied.txt
gone rcfolder/copied.txt
rclone_do rmdir t:rcfolder
gone rcfolder
same existing.txt "already here"
echo "rclone: list, upload, create folder, copy, move, delete: ok"
