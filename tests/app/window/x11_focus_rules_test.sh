#!/usr/bin/env bash
# Profiles follow the focused window through the whole program on a private
# Xvfb with openbox: rules written with brumkeyctl while the window runs,
# client windows of different classes focused with xdotool, and the
# simulated first-family keyboard's key table read back each time. A window
# that names its class after mapping, a dialog (its main window decides),
# the program's own window (never a switch) and a burst of twenty focus
# changes (one key map sent, the last window's).
# Usage: x11_focus_rules_test.sh BIN_DIR CLIENT_WINDOW_PROGRAM
set -euo pipefail
BIN="$1"
CLIENT="$2"
APP_PID=""
extra_cleanup() { [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true; }
source "$(dirname "$0")/x11_session.sh"
export LANG=en_US.UTF-8
private_home
CTL="$BIN/brumkeyctl"
M=(--model 101)

openbox --sm-disable 2>/dev/null &
PIDS+=($!)
for _ in $(seq 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.05; done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id" || fail "openbox did not start"

# Profiles 2 and 3 each disable a key of their own; 1 is the one chosen by hand.
"$CTL" "${M[@]}" profiles list >/dev/null
"$CTL" "${M[@]}" profiles select 2 && "$CTL" "${M[@]}" keys disable 4
"$CTL" "${M[@]}" profiles select 3 && "$CTL" "${M[@]}" keys disable 5
"$CTL" "${M[@]}" profiles select 1

"$BIN/Brumkey" --simulate=101 &
APP_PID=$!
WIN="$(timeout 10 xdotool search --sync --onlyvisible --name '^Brumkey$' | head -n1)" || fail "no window"

# "WRITES TABLE": key map downloads the keyboard began, and its key table.
state() {
  "$CTL" --json sim state | python3 -c 'import json, sys
k = json.load(sys.stdin)["keyboards"][0]
print(k["keyTableWrites"], json.dumps(k["keyTable"], separators=(",", ":")))'
}
table() { state | cut -d' ' -f2-; }
writes() { state | cut -d' ' -f1; }
active() { "$CTL" "${M[@]}" profiles list | awk -F'\t' '$3 == "(active)" {print $1}'; }
# Waits until PROFILE is active and the keyboard's table is TABLE (or any
# table but the ones given after it, when TABLE is "new").
until_shown() {  # PROFILE TABLE [NOT...]
  local want=$1 t=$2; shift 2
  for _ in $(seq 100); do
    if [ "$(active)" = "$want" ]; then
      local now; now="$(table)"
      if [ "$t" = new ]; then
        local seen=0; for o in "$@"; do [ "$now" = "$o" ] && seen=1; done
        [ $seen = 0 ] && return 0
      elif [ "$now" = "$t" ]; then return 0; fi
    fi
    sleep 0.05
  done
  echo "active $(active), table $(table)" >&2
  return 1
}
settled() {  # waits until no key map download began for half a second
  local last now
  last="$(writes)"
  for _ in $(seq 40); do
    sleep 0.5
    now="$(writes)"
    [ "$now" = "$last" ] && return 0
    last="$now"
  done
  fail "the keyboard never stopped taking key maps"
}
client() {  # NAME ARGS...: starts a client window, its id in ${NAME}
  local name=$1; shift
  "$CLIENT" "$@" >"$WORK/$name.id" &
  PIDS+=($!)
  eval "${name}_PID=$!"
  for _ in $(seq 100); do [ -s "$WORK/$name.id" ] && break; sleep 0.05; done
  [ -s "$WORK/$name.id" ] || fail "client window $name not shown"
  eval "$name=$(head -n1 "$WORK/$name.id")"
}
focus() { xdotool windowactivate --sync "$1"; }

for _ in $(seq 100); do [ "$(writes)" -ge 1 ] && break; sleep 0.1; done
T1="$(table)"
[ "$(active)" = 1 ] || fail "profile 1 is not the one chosen by hand"

# The rules, as a user writes them, while the program runs. The last one
# names the program's own window, which still never switches.
"$CTL" "${M[@]}" rules add 2 --class AlphaApp >/dev/null
"$CTL" "${M[@]}" rules add 3 --class BetaApp >/dev/null
"$CTL" "${M[@]}" rules add 3 --class LateApp >/dev/null
"$CTL" "${M[@]}" rules add 2 --title '^Brumkey$' --match regex >/dev/null

client A alpha AlphaApp "Alpha"
client B beta BetaApp "Beta"
focus "$A"
until_shown 2 new "$T1" || fail "the AlphaApp window did not bring profile 2"
T2="$(table)"
focus "$B"
until_shown 3 new "$T1" "$T2" || fail "the BetaApp window did not bring profile 3"
T3="$(table)"

# The program's own window: nothing is sent. What the last switch still
# sends is counted before, not after.
settled
w="$(writes)"
focus "$WIN"
sleep 0.5
[ "$(active)" = 3 ] && [ "$(table)" = "$T3" ] && [ "$(writes)" = "$w" ] || fail "the program's own window switched the profile"

# A dialog of the AlphaApp window stands for it.
client D "" "" "Alpha dialog" --transient-for "$A"
focus "$D"
until_shown 2 "$T2" || fail "a dialog of the AlphaApp window did not bring profile 2"

# A window without a class yet: the hand-chosen profile; named LateApp: 3.
client L late LateApp "Late" --late
focus "$L"
until_shown 1 "$T1" || fail "an unnamed window did not bring back the hand-chosen profile"
kill -USR1 "$L_PID"
until_shown 3 "$T3" || { xprop -id "$L" WM_CLASS >&2; fail "a window that named itself LateApp did not bring profile 3"; }

# Twenty focus changes in a burst, ending on AlphaApp: one key map is sent.
focus "$B"
sleep 0.5
w="$(writes)"
burst=()
for i in $(seq 10); do burst+=(windowactivate "$B" windowactivate "$A"); done
xdotool "${burst[@]}"
until_shown 2 "$T2" || fail "the burst did not end on profile 2"
sleep 1
sent=$(( $(writes) - w ))
[ "$sent" = 1 ] || fail "a burst of 20 focus changes sent $sent key maps"

"$CTL" window quit || fail "quit message not taken"
wait "$APP_PID" || fail "program status $?"
APP_PID=""
echo "x11 focus rules test passed: profiles 2, 3, own window, dialog, late class, burst of 20 sent $sent"
