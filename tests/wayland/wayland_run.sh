#!/usr/bin/env bash
# Runs a test program inside a private headless Wayland session, started
# once for the whole program: `portal` adds PipeWire and the desktop portal
# and shows a red native window over the whole output (redrawn, so the
# screen cast has frames to send). The program finds the session through
# WL_TEST_DBUS, WL_TEST_WAYLAND (an absolute socket path: the window tests
# move XDG_RUNTIME_DIR) and WL_TEST_WORK.
# Usage: wayland_run.sh portal|plain SOLID_WINDOW_PROGRAM PROGRAM [ARGS...]
set -euo pipefail
MODE="$1"
SOLID="$2"
shift 2
source "$(dirname "$0")/wayland_stack.sh"
if [ "$MODE" = portal ]; then wayland_stack_up portal; else wayland_stack_up; fi
[ "$MODE" = portal ] && solid_window red ff0000 100
export WL_TEST_SOLID="$SOLID" WL_TEST_XDPW_PID="${XDPW_PID:-}" WL_TEST_DBUS="$DBUS_SESSION_BUS_ADDRESS" WL_TEST_WAYLAND="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" WL_TEST_WORK="$WORK"
status=0
"$@" || status=$?
if [ "$status" -ne 0 ] && [ -d "$WORK/log" ]; then
  for f in "$WORK"/log/*.log; do echo "== $f" >&2; tail -n 15 "$f" >&2; done
fi
exit "$status"
