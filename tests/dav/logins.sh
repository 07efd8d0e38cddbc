#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# logins.sh SERVE: clients that cannot fill in the password page log in to such a share with its
# password by HTTP Basic, with any user name: cadaver (from a .netrc), rclone and GNOME's gvfs,
# each listing and uploading; a wrong password stores nothing. And rclone, copying onto a
# read-only share, gives up within seconds instead of waiting for a lock to go.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/serve.sh"
need cadaver rclone gio dbus-run-session
serve=$1

if [ "$serve" = --inside ]; then
  # In a D-Bus session of its own: gvfs asks for the password on its standard input.
  trap - EXIT
  dav=dav://anyone@127.0.0.1:$PORT
  printf 'open sesame\n' | gio mount "$dav/" >/dev/null || fail "gio mount with the page's password"
  gio list "$dav/" | grep -qx "existing.txt" || fail "gio list after the login"
  gio copy "$WORK/up.txt" "$dav/gio.txt"
  gio mount -u "$dav/"
  exit 0
fi

WORK=$(mktemp -d)
printf 'open sesame\n' >"$WORK/password"
start_server "$serve" --upload --delete --password-file "$WORK/password"
echo "already here" >"$SHARE/existing.txt"
echo "uploaded" >"$WORK/up.txt"

# Without the password every WebDAV request is asked for it.
answer=$(curl -s -o /dev/null -D - -X PROPFIND "$URL/")
grep -q '^HTTP/1.1 401 ' <<<"$answer" || fail "PROPFIND without a login: $answer"
grep -qi '^WWW-Authenticate: Basic realm="Tarvolin"' <<<"$answer" || fail "no Basic challenge: $answer"
code=$(curl -s -o /dev/null -w '%{http_code}' -u anyone:wrong -T "$WORK/up.txt" "$URL/wrong.txt")
[ "$code" = 401 ] || fail "a PUT with a wrong password got $code"
gone wrong.txt

# cadaver takes the login from a .netrc of its home.
mkdir -p "$WORK/cadaver"
printf 'machine 127.0.0.1 login anyone password "open sesame"\n' >"$WORK/cadaver/.netrc"
chmod 600 "$WORK/cadaver/.netrc"
out=$(cd "$WORK" && printf 'ls\nput up.txt cadaver.txt\nquit\n' | HOME=$WORK/cadaver timeout 60 cadaver "$URL/" 2>&1) \
  || fail "cadaver: $out"
grep -q "existing.txt" <<<"$out" || fail "cadaver did not list the share: $out"
same cadaver.txt "uploaded"
echo "cadaver: login with the page's password, list, upload: ok"

export RCLONE_CONFIG_P_TYPE=webdav RCLONE_CONFIG_P_URL="$URL/" RCLONE_CONFIG_P_VENDOR=other RCLONE_CONFIG_P_USER=anyone
RCLONE_CONFIG_P_PASS=$(rclone obscure "open sesame")
export RCLONE_CONFIG_P_PASS
timeout 60 rclone --config /dev/null lsf p: 2>"$WORK/rclone.err" | grep -qx "existing.txt" \
  || fail "rclone lsf: $(cat "$WORK/rclone.err")"
timeout 60 rclone --config /dev/null copyto "$WORK/up.txt" p:rclone.txt 2>"$WORK/rclone.err" \
  || fail "rclone copyto: $(cat "$WORK/rclone.err")"
same rclone.txt "uploaded"
echo "rclone: login with the page's password, list, upload: ok"

mkdir -p "$WORK/run" "$WORK/gio-home"
chmod 700 "$WORK/run"
XDG_RUNTIME_DIR=$WORK/run HOME=$WORK/gio-home SHARE=$SHARE WORK=$WORK PORT=$PORT \
  timeout 60 dbus-run-session -- "$0" --inside 2>"$WORK/gio.err" || { cat "$WORK/gio.err" >&2; fail "gvfs steps"; }
same gio.txt "uploaded"
echo "gvfs: login with the page's password, list, upload: ok"

# A read-only share refuses for good: rclone, with its usual retries, fails at once.
stop_server
WORK=
start_server "$serve" --read-only
export RCLONE_CONFIG_R_TYPE=webdav RCLONE_CONFIG_R_URL="$URL/" RCLONE_CONFIG_R_VENDOR=other
echo "refused" >"$WORK/refused.txt"
start=$SECONDS
! timeout 120 rclone --config /dev/null copyto "$WORK/refused.txt" r:refused.txt 2>"$WORK/rclone.err" \
  || fail "rclone stored a file on a read-only share"
elapsed=$((SECONDS - start))
[ "$elapsed" -le 20 ] || fail "rclone took $elapsed s to give up: $(tail -3 "$WORK/rclone.err")"
gone refused.txt
echo "rclone: a read-only share refuses an upload in $elapsed s: ok"
