#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test program on an X server of its own (Xvfb, Qt's xcb platform) where xvfb-run is
# installed, else as it is; the window tests run it inside in-namespace.sh.
# The X platform's libraries allocate without frame pointers: only the slow unwinder shows whose
# allocations a leak report names (tests/lsan.supp).
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}fast_unwind_on_malloc=0"
command -v xvfb-run >/dev/null || exec "$@"
# xvfb-run -a takes the first free display from the one given; starting from one of this
# process's own keeps two such tests that start at once from racing for the same.
exec env QT_QPA_PLATFORM=xcb xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" "$@"
