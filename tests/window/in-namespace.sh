#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test program in a network namespace of its own whose one interface besides loopback is
# a veth pair end with 10.77.0.1/24 and its broadcast address, so the program sees real
# interfaces without touching the machine's. Exit status 77 (skipped) where namespaces are not
# available to us.
[ "$(id -u)" -eq 0 ] || { echo "needs root for a network namespace"; exit 77; }
command -v ip >/dev/null || { echo "needs ip (iproute2)"; exit 77; }
unshare --net true 2>/dev/null || { echo "network namespaces not available"; exit 77; }
exec unshare --net sh -ec '
  ip link set lo up
  ip link add tv0 type veth peer name tv1
  ip addr add 10.77.0.1/24 brd + dev tv0
  ip link set tv0 up
  ip link set tv1 up
  exec "$@"' sh "$@"
