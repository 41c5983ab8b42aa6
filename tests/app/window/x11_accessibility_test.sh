#!/usr/bin/env bash
# The window program as a screen reader sees it: a private session bus on
# which the accessibility bus is started on demand, the program on Xvfb with
# its bridge on, and an AT-SPI client (atspi_client.py) that drives it.
# Usage: x11_accessibility_test.sh BIN_DIR
set -euo pipefail
BIN="$1"
BUS_PID=""
# The session bus and whatever it started (the accessibility bus launcher,
# its bus and the registry), youngest first.
descendants() { local c; for c in $(pgrep -P "$1"); do descendants "$c"; done; echo "$1"; }
extra_cleanup() {
  if [ -n "$BUS_PID" ]; then
    for p in $(descendants "$BUS_PID"); do kill "$p" 2>/dev/null || true; done
  fi
}
source "$(dirname "$0")/x11_session.sh"
unset NO_AT_BRIDGE
private_home
export LANG=en_US.UTF-8

dbus-daemon --session --nofork --address="unix:path=$WORK/bus" 2>/dev/null &
BUS_PID=$!
for _ in $(seq 100); do [ -S "$WORK/bus" ] && break; sleep 0.05; done
[ -S "$WORK/bus" ] || fail "the session bus did not start"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/bus"

timeout 150 /usr/bin/python3 "$(dirname "$0")/atspi_client.py" "$BIN" "$BIN/language/1033.lan"
