#!/usr/bin/env bash
# Makes the Debian package of this build, unpacks it into a temporary root and checks that the
# files are where the program looks for them, and that the unpacked program finds them by itself.
# usage: install_package.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB -B "$tmp/pkg" --config "$build/CPackConfig.cmake" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack"; }
deb=$(ls "$tmp"/pkg/tarvolin_*.deb)

# The dependencies a machine needs to run it are declared.
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libqt5widgets5 libqt5network5 libssl3 openssl qt5-style-plugin-cleanlooks; do
  grep -qw "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
dpkg-deb -e "$deb" "$tmp/control"
grep -q 'libexec/make-keys' "$tmp/control/postinst" || fail "postinst makes no key pair"

dpkg -x "$deb" "$tmp/root"
prefix="$tmp/root/opt/tarvolin"
for f in bin/tarvolin bin/tarvolin-serve libexec/make-keys lang/C/login.html lang/C/lang.qm \
         lang/C/help/terms.html lang/C/help/index.html img/folder.png img/TarvolinClient.jar; do
  [ -s "$prefix/$f" ] || fail "$f is missing from the package"
done
[ -x "$prefix/bin/tarvolin" ] || fail "bin/tarvolin is not executable"
# A key pair in the package would be the same on every machine that installs it.
[ ! -e "$prefix/server.key" ] || fail "the package ships a private key"

# The desktop's menu finds the entry, its command and its icon.
entry="$tmp/root/usr/share/applications/tarvolin.desktop"
[ -s "$entry" ] || fail "no desktop entry"
grep -qx 'Exec=/opt/tarvolin/bin/tarvolin' "$entry" || fail "desktop entry runs something else: $(grep Exec "$entry")"
grep -qx 'Icon=tarvolin' "$entry" || fail "desktop entry names another icon"
icon="$tmp/root/usr/share/icons/hicolor/64x64/apps/tarvolin.png"
[ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the icon is no PNG"

# The unpacked program, without TARVOLIN_RESDIR, finds the install directory beside itself.
mkdir -p "$tmp/home" "$tmp/share"
echo "from the package" >"$tmp/share/hello.txt"
env -u TARVOLIN_RESDIR HOME="$tmp/home" "$prefix/bin/tarvolin-serve" --address 127.0.0.1 --port 0 "$tmp/share" \
  >"$tmp/out" 2>"$tmp/err" &
server=$!
url=
for _ in $(seq 100); do
  url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/' "$tmp/out" || true)
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || { cat "$tmp/out" "$tmp/err"; fail "the unpacked server printed no URL"; }
[ "$(curl -sS --max-time 5 "${url}hello.txt")" = "from the package" ] || fail "the unpacked server did not serve the file"
curl -sS --max-time 5 "$url" | grep -q 'folder.png\|hello.txt' || fail "no listing page"
if grep -qi 'missing\|No translator' "$tmp/err"; then cat "$tmp/err"; fail "the unpacked program misses installed files"; fi

# The window program finds its catalogue there too (it waits at the terms box until it is ended).
env -u TARVOLIN_RESDIR HOME="$tmp/home" QT_QPA_PLATFORM=offscreen timeout 3 "$prefix/bin/tarvolin" 2>"$tmp/window.err" || true
if grep -q 'No translator' "$tmp/window.err"; then cat "$tmp/window.err"; fail "the unpacked window misses its catalogue"; fi

# What postinst runs makes an owner-only key pair.
"$prefix/libexec/make-keys" "$prefix"
[ "$(stat -c %a "$prefix/server.key")" = 600 ] || fail "the key made at install is readable by others"
echo "package ok: $(basename "$deb")"
