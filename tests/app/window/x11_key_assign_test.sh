#!/usr/bin/env bash
# The key assignment dialog on a private Xvfb: the key view's menu opens it,
# a combination pressed with xdotool reaches the shortcut field and not the
# client that has the focus, and the keyboard is free again afterwards.
# Usage: x11_key_assign_test.sh BIN_DIR
set -euo pipefail
BIN="$1"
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

"$BIN/Brumkey" --simulate >"$WORK/app.log" 2>&1 &
PIDS+=($!)
WIN="$(timeout 15 xdotool search --sync --onlyvisible --name '^Brumkey$' | head -n1)" || fail "no window"
sleep 1.5
eval "$(xdotool getwindowgeometry --shell "$WIN")"
# Key A of the K201 picture (rect 80,156 36x36, view at 350,80); its menu
# holds restore, macro, shortcut, disable in 35-pixel rows.
xdotool mousemove $((X + 350 + 98)) $((Y + 80 + 174)) click 3
sleep 0.5
xdotool mousemove_relative 100 95 click 1
DLG="$(timeout 10 xdotool search --sync --onlyvisible --name '^CustomKeyDlg$' | head -n1)" || fail "no key assignment dialog"
eval "$(xdotool getwindowgeometry --shell "$DLG")"
DX=$X DY=$Y
xdotool mousemove $((DX + 340)) $((DY + 249)) click 1
sleep 0.4
# Ctrl+X typed while another client has the focus: the field takes it.
before="$(received)"
focus_client
xdotool key ctrl+x
sleep 0.4
[ "$(received)" -eq "$before" ] || fail "the client received the captured combination"
xdotool mousemove $((DX + 570)) $((DY + 325)) click 1
sleep 1
[ "$(sqlite3 "$DB" 'select macro_type || ":" || macro_value from t_key_macro_data where key_code = 4')" = "7:3" ] ||
  fail "stored: $(sqlite3 "$DB" 'select * from t_key_macro_data')"
# The keyboard is free again.
before="$(received)"
focus_client
xdotool type --delay 30 q
sleep 0.3
[ "$(received)" -gt "$before" ] || fail "the keyboard stayed grabbed"
echo "x11 key assignment test passed"
