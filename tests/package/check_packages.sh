#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages from a clean copy of the source (no sanitizers, nothing of another
# build reused), checks them with lintian, unpacks them into a scratch root and checks the files,
# the desktop entry, the metainfo, the manual pages and the user unit there, and that both
# programs start from that root. The machine's own /usr is never written.
# usage: check_packages.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
work=$2
rm -rf "$work"
mkdir -p "$work/src" "$work/home"
root="$work/root"
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# One version: CMake's project(), the package's, both programs' --version and the metainfo's.
version=$(sed -n 's/^project(Tarvolin VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
[ -n "$version" ] || fail "no version in project()"
[ "$(dpkg-parsechangelog -l "$src/debian/changelog" -SVersion)" = "$version" ] ||
  fail "debian/changelog is not at version $version"

rsync -a --exclude /build --exclude /.git --exclude '/obj-*' "$src/" "$work/src/"
(cd "$work/src" && DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-parallel=$(nproc)} dpkg-buildpackage -us -uc -b) \
  >"$work/build.log" 2>&1 || { tail -40 "$work/build.log"; fail "dpkg-buildpackage"; }
deb() { echo "$work/${1}_${version}_$2.deb"; }
for p in tarvolin:amd64 tarvolin-serve:amd64 tarvolin-common:all tarvolin-dbgsym:amd64 tarvolin-serve-dbgsym:amd64; do
  [ -s "$(deb "${p%%:*}" "${p##*:}")" ] || fail "no package ${p%%:*}"
done

# No errors and no warnings; the tags that remain are overridden in debian/*.lintian-overrides,
# each with its reason.
lintian --fail-on error,warning --tag-display-limit 0 "$work"/tarvolin_"${version}"_amd64.changes \
  >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian"; }
grep -E '^[EW]: ' "$work/lintian.log" && fail "lintian reports errors or warnings"

# package: file it carries
files=(
  tarvolin:usr/bin/tarvolin
  tarvolin:usr/share/man/man1/tarvolin.1.gz
  tarvolin:usr/share/applications/tarvolin.desktop
  tarvolin:usr/share/metainfo/org.example.tarvolin.metainfo.xml
  tarvolin:usr/share/icons/hicolor/48x48/apps/tarvolin.png
  tarvolin:usr/share/icons/hicolor/128x128/apps/tarvolin.png
  tarvolin:usr/share/icons/hicolor/256x256/apps/tarvolin.png
  tarvolin:usr/share/icons/hicolor/scalable/apps/tarvolin.svg
  tarvolin-serve:usr/bin/tarvolin-serve
  tarvolin-serve:usr/share/man/man1/tarvolin-serve.1.gz
  tarvolin-serve:usr/lib/systemd/user/tarvolin-serve.service
  tarvolin-common:usr/share/tarvolin/lang/C/login.html
  tarvolin-common:usr/share/tarvolin/lang/C/lang.qm
  tarvolin-common:usr/share/tarvolin/lang/C/help/terms.html
  tarvolin-common:usr/share/tarvolin/lang/C/help/index.html
  tarvolin-common:usr/share/tarvolin/img/folder.png
  tarvolin-common:usr/share/tarvolin/img/TarvolinClient.jar
  tarvolin-common:usr/share/doc/tarvolin-common/copyright
)
for p in tarvolin tarvolin-serve tarvolin-common tarvolin-dbgsym tarvolin-serve-dbgsym; do
  a=amd64; [ "$p" = tarvolin-common ] && a=all
  dpkg-deb -c "$(deb "$p" "$a")" | awk '{ print substr($6, 2) }' >"$work/$p.files"
  # A key pair in a package would be the same on every machine that installs it.
  if grep -E '\.(key|pem|crt)$' "$work/$p.files"; then fail "$p ships a key or certificate"; fi
  dpkg -x "$(deb "$p" "$a")" "$root"
done
for entry in "${files[@]}"; do
  grep -qx "/${entry#*:}" "$work/${entry%%:*}.files" || fail "${entry%%:*} lacks /${entry#*:}"
done

# The headless package needs no widgets and no styles; the window's styles are recommended.
grep -q libqt5widgets5 <<<"$(dpkg-deb -f "$(deb tarvolin-serve amd64)" Depends)" && fail "tarvolin-serve depends on Qt Widgets"
readelf -d "$root/usr/bin/tarvolin-serve" | grep -q 'libQt5Widgets' && fail "tarvolin-serve links Qt Widgets"
[ -z "$(dpkg-deb -f "$(deb tarvolin-serve amd64)" Recommends)" ] || fail "tarvolin-serve recommends something"
depends=$(dpkg-deb -f "$(deb tarvolin amd64)" Depends)
for dep in libqt5widgets5 libqt5network5 libssl3 "tarvolin-common (= $version)"; do
  grep -qF "$dep" <<<"$depends" || fail "tarvolin's Depends lacks $dep: $depends"
done
recommends=$(dpkg-deb -f "$(deb tarvolin amd64)" Recommends)
for style in qt5-style-plugin-cleanlooks qt5-style-plugin-plastique qt5-style-plugin-motif; do
  grep -qw "$style" <<<"$recommends" || fail "tarvolin does not recommend $style"
done
# Stripped, with the symbols in the debug packages.
for bin in tarvolin tarvolin-serve; do
  readelf -S --wide "$root/usr/bin/$bin" | grep -q '\.symtab' && fail "$bin is not stripped"
  id=$(readelf -n "$root/usr/bin/$bin" | sed -n 's/.*Build ID: \([0-9a-f]*\)/\1/p')
  [ -s "$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] || fail "no debug symbols of $bin"
done

# The desktop's files as their tools read them.
entry="$root/usr/share/applications/tarvolin.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate"
grep -qx 'Exec=tarvolin %F' "$entry" || fail "the desktop entry does not hand files to the window: $(grep Exec= "$entry")"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.example.tarvolin.metainfo.xml" || fail "appstreamcli validate"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/org.example.tarvolin.metainfo.xml" ||
  fail "the metainfo names another release"
[ "$(head -c 8 "$root/usr/share/icons/hicolor/256x256/apps/tarvolin.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  fail "the icon is no PNG"

# page: sections it has
pages=(
  "tarvolin:NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES"
  "tarvolin-serve:NAME SYNOPSIS DESCRIPTION OPTIONS EXAMPLES ENVIRONMENT FILES"
)
for entry in "${pages[@]}"; do
  page=${entry%%:*}
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" >"$work/$page.txt" 2>"$work/$page.err" ||
    fail "man -l $page"
  [ ! -s "$work/$page.err" ] || { cat "$work/$page.err"; fail "man warns about $page.1"; }
  for section in ${entry#*:} "SEE ALSO"; do
    grep -q "^$section" "$work/$page.txt" || fail "$page.1 has no $section section"
  done
done

# The user unit, checked by systemd where its tools can run here (not where no user manager
# can be set up, as in some containers).
unit="$work/unit/tarvolin-serve.service"
mkdir -p "$work/unit" "$work/runtime"
chmod 700 "$work/runtime"
sed "s|/usr/bin/tarvolin-serve|$root/usr/bin/tarvolin-serve|" "$root/usr/lib/systemd/user/tarvolin-serve.service" >"$unit"
grep -q '^ExecStart=.* --address localhost ' "$unit" || fail "the unit shares beyond this machine"
grep -qx 'RestartPreventExitStatus=1 2 3' "$unit" || fail "the unit restarts after a status that does not mend"
analyze() { XDG_RUNTIME_DIR="$work/runtime" MANPATH="$root/usr/share/man" systemd-analyze --user "$@"; }
printf '[Service]\nExecStart=/bin/true\n' >"$work/runtime/probe.service"
if command -v systemd-analyze >/dev/null && analyze verify "$work/runtime/probe.service" >/dev/null 2>&1; then
  analyze verify "$unit" 2>&1 | tee "$work/verify.log"
  [ ! -s "$work/verify.log" ] || fail "systemd-analyze verify"
  exposure=$(analyze security --offline=true "$unit" 2>&1 | sed -n 's/.*Overall exposure level for tarvolin-serve.service: \([0-9.]*\).*/\1/p')
  [ -n "$exposure" ] || fail "systemd-analyze security gave no exposure level"
  awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "the unit's exposure is $exposure"
else
  echo "SKIP: systemd-analyze cannot run here: the unit is not checked by systemd"
fi

# Both programs from the scratch root, finding their files beside themselves.
# As a user starts them, with a home of the test's own.
as_user=(env -u TARVOLIN_RESDIR HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime")
run() { "${as_user[@]}" "$@"; }
[ "$(run "$root/usr/bin/tarvolin-serve" --version)" = "tarvolin-serve $version" ] || fail "tarvolin-serve --version"
[ "$(run "$root/usr/bin/tarvolin" --version)" = "tarvolin $version" ] || fail "tarvolin --version"
mkdir -p "$work/share"
echo "from the package" >"$work/share/hello.txt"
# Not through run(): a function in the background is a shell of its own, and its PID would not be
# the server's, which then outlived the test.
"${as_user[@]}" "$root/usr/bin/tarvolin-serve" --address 127.0.0.1 --port 0 --tls "$work/share" >"$work/out" 2>"$work/err" &
server=$!
url=
for _ in $(seq 100); do
  url=$(grep -o 'https://127\.0\.0\.1:[0-9]*/' "$work/out" || true)
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || { cat "$work/out" "$work/err"; fail "the unpacked server printed no URL"; }
certificate="$work/home/.tarvolin/server.crt"
[ "$(curl -sS --max-time 5 --cacert "$certificate" "${url}hello.txt")" = "from the package" ] ||
  fail "the unpacked server did not serve the file over TLS with the user's own certificate"
curl -sS --max-time 5 --cacert "$certificate" "$url" | grep -q 'hello.txt' || fail "no listing page"
fingerprint=$(openssl x509 -in "$certificate" -noout -fingerprint -sha256 | cut -d= -f2)
grep -qx "TLS certificate SHA-256 fingerprint: $fingerprint" "$work/out" || fail "no fingerprint printed"
[ "$(stat -c %a "$work/home/.tarvolin/server.key")" = 600 ] || fail "the key made at run time is readable by others"
if grep -qi 'missing\|No translator' "$work/err"; then cat "$work/err"; fail "the unpacked server misses installed files"; fi

# The window finds its catalogue there too (it waits at the terms box until it is ended).
run QT_QPA_PLATFORM=offscreen timeout 3 "$root/usr/bin/tarvolin" 2>"$work/window.err" || true
if grep -q 'No translator' "$work/window.err"; then cat "$work/window.err"; fail "the unpacked window misses its catalogue"; fi
echo "packages ok: $(cd "$work" && ls ./*.deb | tr '\n' ' ')"
