# Sourced by the client scripts: start_server SERVE starts tarvolin-serve on a new temporary
# folder (with a HOME of its own, upload and delete allowed) and sets WORK, SHARE, URL and SERVER_PID; the server is
# stopped by its PID and the folder removed when the script exits.

start_server() {
  local serve=$1 i
  WORK=$(mktemp -d)
  SHARE=$WORK/share
  mkdir -p "$SHARE" "$WORK/home/.tarvolin"
  HOME=$WORK/home "$serve" --address 127.0.0.1 --port 0 --upload --delete "$SHARE" >"$WORK/serve.log" 2>&1 &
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
