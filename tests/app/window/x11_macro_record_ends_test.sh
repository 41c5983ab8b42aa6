#!/usr/bin/env bash
# Recording a macro on a private Xvfb ends, and the keyboard is free again,
# when the window is unmapped, when another window takes the focus and when
# the program's display connection is killed (the program then ends cleanly);
# keys typed through XTest (xdotool) are withheld but not recorded.
# Usage: x11_macro_record_ends_test.sh BIN_DIR GRAB_HOLDER
set -euo pipefail
BIN="$1"
HOLDER="$2"
source "$(dirname "$0")/x11_session.sh"
export LANG=en_US.UTF-8
unset BRUMKEY_TEST_RECORD_XTEST  # the program as users run it
private_home
DB="$WORK/data/Brumkey Files/db/Brumkey K201_data_v1.db"

xev -event keyboard -name keylog -geometry 300x200+1400+700 >"$WORK/keylog" 2>/dev/null &
PIDS+=($!)
LOGWIN="$(timeout 10 xdotool search --sync --onlyvisible --name '^keylog$' | head -n1)" || fail "no xev window"
received() { grep -c '^KeyPress' "$WORK/keylog" || true; }
expect_client_gets() {
  local before
  before="$(received)"
  xdotool windowfocus --sync "$LOGWIN" 2>/dev/null || xdotool windowfocus "$LOGWIN"
  xdotool type --delay 30 "$1"
  sleep 0.3
  [ "$(received)" -gt "$before" ] || fail "$2: the client received nothing"
}
held() { ! "$HOLDER" --probe; }
wait_held() { for _ in $(seq 40); do sleep 0.25; held && return 0; done; fail "$1: the keyboard was not taken"; }
wait_free() { for _ in $(seq 60); do held || return 0; sleep 0.05; done; fail "$1: the keyboard is still held"; }
wait_sql() { for _ in $(seq 200); do [ "$(sqlite3 "$DB" "$1" 2>/dev/null)" = "$2" ] && return 0; sleep 0.05; done; fail "$3"; }

"$BIN/Brumkey" --simulate >"$WORK/app.log" 2>&1 &
APP=$!
PIDS+=($APP)
WIN="$(timeout 15 xdotool search --sync --onlyvisible --name '^Brumkey$' | head -n1)" || fail "no window"
sleep 1.5
eval "$(xdotool getwindowgeometry --shell "$WIN")"
AX=$X AY=$Y
click() { xdotool mousemove $((AX + $1)) $((AY + $2)) click 1; sleep 0.4; }
RECORD_X=$((810 + 60 + 100))
click 40 260
click 125 75
wait_sql 'select count(*) from t_macro_data' 1 "no macro made"

# Typed through XTest while recording: nobody gets the keys, nothing is recorded.
click $RECORD_X 349
wait_held "start"
before="$(received)"
xdotool type --delay 30 abc
sleep 0.3
[ "$(received)" -eq "$before" ] || fail "the client received keys while recording"
click $RECORD_X 349
wait_free "stop"
sleep 0.5
[ "$(sqlite3 "$DB" 'select count(*) from t_macrorecord')" = 0 ] ||
  fail "keys typed through XTest were recorded: $(sqlite3 "$DB" 'select type || ":" || value from t_macrorecord')"

# The window unmapped under the recording.
click $RECORD_X 349
wait_held "recording before the unmap"
xdotool windowunmap "$WIN"
wait_free "the window was unmapped"
expect_client_gets u "after the unmap"
xdotool windowmap "$WIN"
sleep 1

# Another window takes the focus.
click $RECORD_X 349
wait_held "recording before the focus went"
xdotool windowfocus "$LOGWIN"
wait_free "another window took the focus"
expect_client_gets f "after the focus went"

# The program's display connection is killed: it ends through its usual
# path, with status 0, and the keyboard is free.
click $RECORD_X 349
wait_held "recording before the connection was killed"
xkill -id "$WIN" >/dev/null
for _ in $(seq 100); do kill -0 "$APP" 2>/dev/null || break; sleep 0.05; done
kill -0 "$APP" 2>/dev/null && fail "the program runs on without its display"
status=0
wait "$APP" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status: $(cat "$WORK/app.log")"
grep -q "connection to the display" "$WORK/app.log" || fail "the program did not say why it ended: $(cat "$WORK/app.log")"
wait_free "the display connection was killed"
expect_client_gets k "after the program ended"
echo "x11 macro recording ends test passed"
