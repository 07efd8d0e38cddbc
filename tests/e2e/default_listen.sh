#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A plain start listens on IPv4 and IPv6 alike: both loopback addresses and the namespace's
# interface answer, and the banner names an address of each kind; the key pair that --tls makes
# then names every one of them. Run through in-namespace.sh, so that listening on every address
# reaches no interface of the machine.
# usage: default_listen.sh TARVOLIN_SERVE
set -euo pipefail
serve=$1
tmp=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; cat "$tmp/out" >&2 || true; exit 1; }

mkdir -p "$tmp/home" "$tmp/share"
echo "on both" >"$tmp/share/a.txt"
certificate="$tmp/home/.tarvolin/server.crt"
for scheme in http https; do
  options=(--port 0)
  [ "$scheme" = https ] && options+=(--tls)
  HOME="$tmp/home" "$serve" "${options[@]}" "$tmp/share" >"$tmp/out" 2>&1 &
  server=$!
  port=
  for _ in $(seq 100); do
    port=$(grep -o "$scheme://10\.77\.0\.1:[0-9]*/" "$tmp/out" | grep -o '[0-9]*/$' | tr -d / || true)
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || fail "no $scheme URL on the namespace's interface"
  grep -q "$scheme://\[::1\]:$port/" "$tmp/out" || fail "no IPv6 URL"
  check=()
  [ "$scheme" = https ] && check=(--cacert "$certificate")
  for host in 127.0.0.1 '[::1]' 10.77.0.1; do
    [ "$(curl -sS -g --max-time 5 "${check[@]}" "$scheme://$host:$port/a.txt")" = "on both" ] ||
      fail "nothing served on $host over $scheme"
  done
  kill "$server"
  wait "$server" || true
  server=
done
names=$(openssl x509 -in "$certificate" -noout -ext subjectAltName)
for name in "DNS:localhost" "IP Address:127.0.0.1" "IP Address:0:0:0:0:0:0:0:1" "IP Address:10.77.0.1"; do
  grep -qF "$name" <<<"$names" || fail "the certificate does not name $name: $names"
done
echo "IPv4 and IPv6 served, over HTTP and HTTPS"
