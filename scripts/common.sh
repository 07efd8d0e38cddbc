# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by scripts/run, scripts/test and bench/run: install what is missing, then build.
# Source it; it sets ROOT to the project folder.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian packages the build and the tests need.
TARVOLIN_PACKAGES=(
  cmake ninja-build g++ make pkg-config
  qtbase5-dev qttools5-dev-tools qttools5-dev libqt5svg5-dev
  qt5-style-plugin-cleanlooks qt5-style-plugin-plastique qt5-style-plugin-motif
  openssl libssl-dev libqrencode-dev zlib1g-dev curl default-jdk-headless
  shared-mime-info
)

# Qt 6, for the second build of scripts/test (-DTARVOLIN_QT_MAJOR=6; Qt 5 stays the default).
# Debian has no Qt 6 build of the classic style plugins.
TARVOLIN_QT6_PACKAGES=(qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-svg-dev qt6-5compat-dev)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# install_packages PKG... installs those that are not installed yet, and nothing when all are.
install_packages() {
  local missing=() p
  for p in "$@"; do
    [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  # Several builds may install at once; they take turns instead of failing on dpkg's lock.
  # The peer servers (nginx, apache2) must not start their default sites on the machine's
  # interfaces: while installing, a policy-rc.d of our own forbids starting services.
  as_root flock /tmp/.tarvolin-apt.lock sh -c '
    guard=/usr/sbin/policy-rc.d
    if [ ! -e $guard ]; then printf "#!/bin/sh\nexit 101\n" >$guard && chmod 755 $guard && trap "rm -f $guard" EXIT; fi
    DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 "$@"' \
    install "${missing[@]}"
}

# build DIR [CMAKE ARGS...] configures and builds the project into DIR.
build() {
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}

# The compiler and runtime of the libFuzzer harnesses (scripts/fuzz).
TARVOLIN_FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# What the tests drive besides the program itself.
TARVOLIN_TEST_PACKAGES=(curl openssl iproute2 xvfb xauth xdotool python3-xlib imagemagick trayer xclip chromium chromium-driver firefox-esr ffmpeg litmus
  cadaver rclone python3 nginx zbar-tools gvfs-backends libglib2.0-bin dbus lftp unzip davfs2 rsync util-linux aria2
  wget dpkg-dev debhelper fakeroot lintian appstream desktop-file-utils man-db systemd binutils
  "${TARVOLIN_FUZZ_PACKAGES[@]}")
# Node with npm from elsewhere (such as NodeSource's, which conflicts with Debian's npm) serves as well.
command -v npm >/dev/null || TARVOLIN_TEST_PACKAGES+=(nodejs npm)
