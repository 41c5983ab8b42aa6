#!/usr/bin/env bash
# Recording a macro on a private Xvfb: keys typed with xdotool reach the
# program and not the client that had the focus while recording; the
# keyboard is free again after stop, after a refused start and after the
# program is killed.
# Usage: x11_macro_record_test.sh BIN_DIR GRAB_HOLDER
set -euo pipefail
BIN="$1"
HOLDER="$2"
source "$(dirname "$0")/x11_session.sh"
export LANG=en_US.UTF-8
# xdotool types through XTest, whose keys the program does not record
# unless a test asks for them.
export BRUMKEY_TEST_RECORD_XTEST=1
private_home
DB="$WORK/data/Brumkey Files/db/Brumkey K201_data_v1.db"

# The other client: a window printing every key it receives.
xev -event keyboard -name keylog -geometry 300x200+1400+700 >"$WORK/keylog" 2>/dev/null &
PIDS+=($!)
LOGWIN="$(timeout 10 xdotool search --sync --onlyvisible --name '^keylog$' | head -n1)" || fail "no xev window"
received() { grep -c '^KeyPress' "$WORK/keylog" || true; }
# Keys typed now go to the focused client, unless someone holds a grab.
type_into_client() {
  xdotool windowfocus --sync "$LOGWIN" 2>/dev/null || xdotool windowfocus "$LOGWIN"
  xdotool type --delay 30 "$1"
  sleep 0.3
}
expect_client_gets() {
  local before
  before="$(received)"
  type_into_client "$1"
  for _ in $(seq 100); do [ "$(received)" -gt "$before" ] && return 0; sleep 0.05; done
  fail "$2: the client received nothing"
}
# While recording the focus stays where it is: focusing another window
# ends the recording.
expect_client_gets_nothing() {
  local before after
  before="$(received)"
  xdotool type --delay 30 "$1"
  sleep 0.3
  after="$(received)"
  [ "$after" -eq "$before" ] || fail "$2: the client received $((after - before)) key presses"
}

# Whether anyone holds the keyboard, asked by trying to take it.
held() { ! "$HOLDER" --probe; }
# Probes are spaced out: one taking the keyboard just as the program does
# would make the program's start fail.
wait_held() { for _ in $(seq 40); do sleep 0.25; held && return 0; done; fail "$1: the keyboard was not taken"; }
wait_free() { for _ in $(seq 200); do held || return 0; sleep 0.05; done; fail "$1: the keyboard is still held"; }
wait_sql() { for _ in $(seq 200); do [ "$(sqlite3 "$DB" "$1" 2>/dev/null)" = "$2" ] && return 0; sleep 0.05; done; fail "$3"; }

expect_client_gets q "before recording"

"$BIN/Brumkey" --simulate >"$WORK/app.log" 2>&1 &
APP=$!
PIDS+=($APP)
WIN="$(timeout 15 xdotool search --sync --onlyvisible --name '^Brumkey$' | head -n1)" || fail "no window"
wait_sql 'select count(*) > 0 from t_profile_data' 1 "the first scan filled no profiles"
eval "$(xdotool getwindowgeometry --shell "$WIN")"
AX=$X AY=$Y AW=$WIDTH
click() { xdotool mousemove $((AX + $1)) $((AY + $2)) click 1; sleep 0.4; }
# The macro tab (third item of the bar), a new macro, start recording.
click 40 260
click 125 75
wait_sql 'select count(*) from t_macro_data' 1 "no macro made"
RECORD_X=$((810 + 60 + 100))
click $RECORD_X 349
wait_held "start"

expect_client_gets_nothing abc "while recording"
click $RECORD_X 349  # the stop button takes the start button's place
wait_free "stop"
wait_sql 'select count(*) from t_macrorecord where value between 65 and 67' 6 "the recorded keys were not stored"
expect_client_gets z "after stop"

# Recorded: presses and releases of A, B and C, in order (xdotool may add a
# modifier release of its own).
EVENTS="$(sqlite3 "$DB" 'select type || ":" || value from t_macrorecord order by record_index' | grep -v ':16[0-5]$' | tr '\n' ' ')"
[ "$EVENTS" = "2:65 3:65 2:66 3:66 2:67 3:67 " ] || fail "recorded: $EVENTS"

# Another program holds the keyboard: the start is refused, the user is
# told, and nothing stays grabbed when that program lets go.
COUNT="$(sqlite3 "$DB" 'select count(*) from t_macrorecord')"
"$HOLDER" >"$WORK/holder.log" 2>&1 &
HOLD=$!
PIDS+=($HOLD)
for _ in $(seq 100); do grep -q grabbed "$WORK/holder.log" && break; sleep 0.05; done
grep -q grabbed "$WORK/holder.log" || fail "the holder did not grab: $(cat "$WORK/holder.log")"
click $RECORD_X 349
BOX="$(timeout 10 xdotool search --sync --onlyvisible --name '^MessageBox$' | head -n1)" || fail "no message box"
kill -9 "$HOLD"
wait "$HOLD" 2>/dev/null || true
wait_free "a refused start"
expect_client_gets y "after a refused start"
eval "$(xdotool getwindowgeometry --shell "$BOX")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 25)) click 1
for _ in $(seq 100); do xdotool search --onlyvisible --name '^MessageBox$' >/dev/null 2>&1 || break; sleep 0.05; done
xdotool search --onlyvisible --name '^MessageBox$' >/dev/null 2>&1 && fail "the box did not close"
[ "$(sqlite3 "$DB" 'select count(*) from t_macrorecord')" = "$COUNT" ] || fail "a refused start recorded something"

# Killed while recording: the X server gives the keyboard back.
click $RECORD_X 349
wait_held "recording again"
expect_client_gets_nothing def "recording again"
kill -9 "$APP"
wait "$APP" 2>/dev/null || true
wait_free "the program was killed"
expect_client_gets w "after the program was killed"
echo "x11 macro recording test passed"
