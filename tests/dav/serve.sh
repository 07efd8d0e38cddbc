# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the client scripts: start_server SERVE [OPTION...] starts tarvolin-serve on a new
# temporary folder (with a HOME of its own; upload and delete allowed, or the options given) and
# sets WORK, SHARE, URL, PORT and SERVER_PID; the server is stopped by its PID and the folder
# removed when the script exits.
# fail, same, gone and folder check the share's files.

start_server() {
  local serve=$1 i
  shift
  [ $# -gt 0 ] || set -- --upload --delete
  [ -n "${WORK:-}" ] || WORK=$(mktemp -d)
  SHARE=$WORK/share
  mkdir -p "$SHARE" "$WORK/home/.tarvolin"
  HOME=$WORK/home "$serve" --address 127.0.0.1 --port 0 "$@" "$SHARE" >"$WORK/serve.log" 2>&1 &
  SERVER_PID=$!
  trap stop_server EXIT
  URL=
  for i in $(seq 1 200); do
    URL=$(grep -oE 'http://127\.0\.0\.1:[0-9]+' "$WORK/serve.log" | head -n 1 || true)
    [ -n "$URL" ] && break
    kill -0 "$SERVER_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$URL" ]; then
    echo "tarvolin-serve did not start:" >&2
    cat "$WORK/serve.log" >&2
    exit 1
  fi
  PORT=${URL##*:}
}

fail() {
  echo "FAIL: $*" >&2
  echo "--- share now:" >&2
  (cd "$SHARE" && find . | sort) >&2
  exit 1
}
# same FILE TEXT: FILE in the share holds exactly TEXT.
same() { [ -f "$SHARE/$1" ] && [ "$(cat "$SHARE/$1")" = "$2" ] || fail "$1 should hold '$2'"; }
gone() { [ ! -e "$SHARE/$1" ] || fail "$1 should be gone"; }
folder() { [ -d "$SHARE/$1" ] || fail "$1 should be a folder"; }

# make_tree DIR N: N files of varied sizes in DIR, spread over a few subfolders, one name with a blank.
make_tree() {
  local dir=$1 n=$2 i
  mkdir -p "$dir/a/deep" "$dir/b" "$dir/with blank"
  for i in $(seq 1 "$n"); do
    case $((i % 4)) in
      0) f="$dir/f$i.txt" ;; 1) f="$dir/a/f$i.bin" ;; 2) f="$dir/a/deep/f$i.dat" ;; 3) f="$dir/with blank/f $i.txt" ;;
    esac
    head -c $((i * 37 % 5000)) /dev/urandom >"$f"
  done
  echo "empty folder stays" >"$dir/b/keep.txt"
}

# same_tree A B: the two folders hold the same names with the same contents.
same_tree() {
  diff <(cd "$1" && find . -type f -exec md5sum {} + | sort -k2) <(cd "$2" && find . -type f -exec md5sum {} + | sort -k2) >&2 \
    || fail "$1 and $2 differ"
}

stop_server() {
  if [ -n "${SERVER_PID:-}" ] && kill -0 "$SERVER_PID" 2>/dev/null; then
    kill -TERM "$SERVER_PID"
    wait "$SERVER_PID" || true
  fi
  [ -n "${WORK:-}" ] && rm -rf "$WORK"
}

# need TOOL... fails (never skips) when a client is missing.
need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/test installs it)" >&2; exit 1; }
  done
}

# flat_memory WHAT: the server's peak resident memory stayed far below a body it took in whole.
flat_memory() {
  local peak
  peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$SERVER_PID/status")
  [ "$peak" -lt $((256 * 1024)) ] || fail "the server's memory peaked at $peak kB after $1"
  echo "the server's memory peaked at $peak kB after $1"
}
