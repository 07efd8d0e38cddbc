#!/bin/sh
# Runs a test program on an X server of its own (Xvfb, Qt's xcb platform) where xvfb-run is
# installed, else as it is. Run inside in-namespace.sh, so the X server's sockets are private too.
# The X platform's libraries allocate without frame pointers: only the slow unwinder shows whose
# allocations a leak report names (tests/lsan.supp).
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}fast_unwind_on_malloc=0"
command -v xvfb-run >/dev/null || exec "$@"
exec env QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
