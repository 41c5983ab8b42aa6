#!/usr/bin/env bash
# The GNOME Shell extension and the KWin script that tell the focused
# window on those desktops under Wayland: each runs in node with stand-ins
# for its shell's objects (desktop_helper_host.js) and calls the running
# program (headless, simulated keyboard, no wlroots compositor) over a
# private session bus; the active profile follows the windows and titles
# they tell.
# Usage: desktop_helpers_test.sh BIN_DIR SOURCE_DIR
set -euo pipefail
BIN="$1"
SRC="$2"
WORK="$(mktemp -d)"
PIDS=()
APP_PID=""
cleanup() {
  if [ -n "$APP_PID" ]; then kill "$APP_PID" 2>/dev/null || true; wait "$APP_PID" 2>/dev/null || true; fi
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$WORK/app.log" ] && cat "$WORK/app.log" >&2; exit 1; }
mkdir -p "$WORK/run" "$WORK/data" "$WORK/config"
chmod 700 "$WORK/run"
export HOME="$WORK" XDG_RUNTIME_DIR="$WORK/run" XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config"
export KELVO_PLATFORM=headless NO_AT_BRIDGE=1 LANG=en_US.UTF-8
# A Wayland session whose compositor lists no windows to anyone but its shell.
export WAYLAND_DISPLAY=wayland-none
unset DISPLAY
dbus-daemon --session --address="unix:path=$WORK/run/bus" --nofork --nopidfile >"$WORK/dbus.log" 2>&1 &
PIDS+=($!)
export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/run/bus"
for _ in $(seq 100); do [ -S "$WORK/run/bus" ] && break; sleep 0.05; done

CTL=("$BIN/brumkeyctl" --model 101)
"${CTL[@]}" profiles list >/dev/null
"${CTL[@]}" rules add 1 --class alpha >/dev/null || fail "alpha's rule not added"
"${CTL[@]}" rules add 2 --title Report --match contains >/dev/null || fail "the title rule not added"
"${CTL[@]}" profiles select 3 >/dev/null
"$BIN/Brumkey" --simulate=101 >"$WORK/app.log" 2>&1 &
APP_PID=$!
for _ in $(seq 100); do
  gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.NameHasOwner \
    org.brumkey.Brumkey 2>/dev/null | grep -q true && break
  sleep 0.1
done

active() { "${CTL[@]}" profiles list | awk -F'\t' '$3 == "(active)" {print $1}'; }
expect_active() {  # PROFILE WHAT
  for _ in $(seq 50); do [ "$(active)" = "$1" ] && return; sleep 0.1; done
  fail "$2: profile $(active) is active, not $1"
}

for helper in gnome kwin; do
  case $helper in
    gnome) file="$SRC/packaging/linux/gnome-shell/brumkey-focus@brumkey.org/extension.js" ;;
    kwin) file="$SRC/packaging/linux/kwin/brumkey-focus/contents/code/main.js" ;;
  esac
  coproc HOST { node "$SRC/tests/wayland/desktop_helper_host.js" "$helper" "$file" 2>&1; }
  say() { echo "$*" >&"${HOST[1]}"; local r; read -r -t 10 r <&"${HOST[0]}" || fail "$helper: no answer"; [ "$r" = ok ] || fail "$helper: $r"; }
  say focus alpha Alpha one
  expect_active 1 "$helper, alpha focused"
  say focus gamma Notes
  expect_active 3 "$helper, a window without a rule focused"
  say title Monthly Report
  expect_active 2 "$helper, the focused window's title changed to a rule's"
  say focus gamma Notes
  expect_active 3 "$helper, back to a window without a rule"
  exec {HOST[1]}>&-
  wait "$HOST_PID" 2>/dev/null || true
done

"$BIN/brumkeyctl" window quit >/dev/null || fail "quit message not taken"
wait "$APP_PID" || fail "program status $?"
APP_PID=""
echo PASS
