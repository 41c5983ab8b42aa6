#!/usr/bin/env bash
# The screen mode through the whole program on a private Xvfb: the lighting
# page shows it, another client paints the whole screen red above the
# window, and the simulated first-family keyboard's stream carries red on
# every key; with another mode shown the stream stops.
# Usage: x11_screen_mode_test.sh BIN_DIR FILL_SCREEN_PROGRAM
set -euo pipefail
BIN="$1"
FILL="$2"
APP_PID="" FILL_PID=""
extra_cleanup() { [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true; }
source "$(dirname "$0")/x11_session.sh"
export LANG=en_US.UTF-8
private_home
CTL="$BIN/brumkeyctl"

start_in_light_mode 0x400 screen

# The lighting tab (80 x 80 at x 0, y 300), until the page takes the click:
# the window itself on screen is then streamed.
for _ in $(seq 40); do
  xdotool mousemove $((X + 40)) $((Y + 335)) click 1
  sleep 0.5
  [ "$(chunks)" -gt 0 ] && break
done
[ "$(chunks)" -gt 0 ] || fail "nothing streamed with the screen mode shown"

paint_screen ff0000

red=0
for _ in $(seq 50); do
  red="$(frame | grep -c '^ff0000$' || true)"
  [ "$red" -ge 100 ] && break
  sleep 0.1
done
"$CTL" sim state >"$WORK/state"
[ "$red" -ge 100 ] || { cat "$WORK/state" >&2; fail "only $red stream positions are red"; }
# Positions without a key stay dark; no key carries any other colour.
others="$(frame | grep -vc -e '^ff0000$' -e '^000000$' || true)"
[ "$others" -eq 0 ] || { cat "$WORK/state" >&2; fail "$others stream positions are neither red nor dark"; }

# Another mode (the first in the list) shown: the stream stops.
kill "$FILL_PID"; wait "$FILL_PID" 2>/dev/null || true; FILL_PID=""
# The first mode in the list (32-pixel rows from y 100).
xdotool mousemove $((X + 140)) $((Y + 116)) click 1
sleep 0.5
"$CTL" --model 101 light show | grep -q "^mode $LIGHT_MODE	" && fail "the screen mode is still active"
c1="$(chunks)"
sleep 1
c2="$(chunks)"
[ "$c1" -gt 0 ] || fail "nothing was streamed"
[ "$c1" = "$c2" ] || fail "the stream went on with another mode shown ($c1 -> $c2 chunks)"

"$CTL" window quit || fail "quit message not taken"
wait "$APP_PID" || fail "program status $?"
APP_PID=""
echo "x11 screen mode test passed: $red red positions, stream stopped at $c1 chunks"
