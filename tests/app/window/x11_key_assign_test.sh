#!/usr/bin/env bash
# The key assignment dialog on a private Xvfb: the key view's menu opens it,
# a combination pressed with xdotool reaches the shortcut field and not the
# client that has the focus, and the keyboard is free again afterwards.
# Usage: x11_key_assign_test.sh BIN_DIR GRAB_HOLDER
set -euo pipefail
BIN="$1"
HOLDER="$2"
source "$(dirname "$0")/x11_session.sh"
export LANG=en_US.UTF-8
# xdotool types through XTest, whose keys the capture ignores unless a test
# asks for them.
export BRUMKEY_TEST_RECORD_XTEST=1
private_home
DB="$WORK/data/Brumkey Files/db/Brumkey K201_data_v1.db"

# Another client that has the focus and logs every key it receives.
xev -event keyboard -name keylog -geometry 300x200+1400+700 >"$WORK/keylog" 2>/dev/null &
PIDS+=($!)
LOGWIN="$(timeout 10 xdotool search --sync --onlyvisible --name '^keylog$' | head -n1)" || fail "no xev window"
received() { grep -c '^KeyPress' "$WORK/keylog" || true; }
focus_client() { xdotool windowfocus --sync "$LOGWIN" 2>/dev/null || xdotool windowfocus "$LOGWIN"; }
# Whether anyone holds the keyboard, asked by trying to take it; probes are
# spaced out so that none takes it just as the program does.
held() { ! "$HOLDER" --probe; }
wait_held() { for _ in $(seq 40); do sleep 0.25; held && return 0; done; fail "$1: the keyboard was not taken"; }
# Polls up to 10 s for a condition, then fails with the message.
wait_until() { local why="$1"; shift; for _ in $(seq 200); do "$@" && return 0; sleep 0.05; done; fail "$why"; }
stored() { [ "$(sqlite3 "$DB" 'select macro_type || ":" || macro_value from t_key_macro_data where key_code = 4' 2>/dev/null)" = "$1" ]; }
received_more_than() { [ "$(received)" -gt "$1" ]; }

"$BIN/Brumkey" --simulate >"$WORK/app.log" 2>&1 &
PIDS+=($!)
WIN="$(timeout 15 xdotool search --sync --onlyvisible --name '^Brumkey$' | head -n1)" || fail "no window"
eval "$(xdotool getwindowgeometry --shell "$WIN")"
# Key A of the K201 picture (rect 80,156 36x36, view at 350,80); its menu
# holds restore, macro, shortcut, disable in 35-pixel rows. The picture is
# there once the first scan is done: asked again until the menu shows.
# A menu mapped but not yet laid out can miss the click on its row (seen
# under AddressSanitizer): the menu is opened and its row clicked again.
DLG=""
for _attempt in 1 2 3; do
  menu=""
  for _ in $(seq 20); do
    xdotool mousemove $((X + 350 + 98)) $((Y + 80 + 174)) click 3
    menu="$(timeout 1 xdotool search --sync --onlyvisible --name '^Menu Window$' | head -n1)" && break
  done
  [ -n "$menu" ] || fail "no menu on key A"
  sleep 0.2
  xdotool mousemove_relative 100 95 click 1
  DLG="$(timeout 5 xdotool search --sync --onlyvisible --name '^CustomKeyDlg$' | head -n1)" && break
  xdotool key Escape
done
[ -n "$DLG" ] || fail "no key assignment dialog"
eval "$(xdotool getwindowgeometry --shell "$DLG")"
DX=$X DY=$Y
xdotool mousemove $((DX + 340)) $((DY + 249)) click 1
wait_held "the shortcut field"
# Ctrl+X typed while another client has the focus: the field takes it.
before="$(received)"
focus_client
xdotool key ctrl+x
xdotool mousemove $((DX + 570)) $((DY + 325)) click 1
for _ in $(seq 200); do stored 7:3 && break; sleep 0.05; done
stored 7:3 || fail "stored: $(sqlite3 "$DB" 'select * from t_key_macro_data')"
# The keyboard is free again: q reaches the client, and it is the only key
# the client has had since Ctrl+X (which the server would have handed on
# before q).
focus_client
xdotool type --delay 30 q
wait_until "the keyboard stayed grabbed" received_more_than "$before"
[ "$(received)" -eq $((before + 1)) ] || fail "the client received the captured combination"
echo "x11 key assignment test passed"
