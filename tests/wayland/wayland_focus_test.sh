#!/usr/bin/env bash
# Profiles follow native Wayland windows on a wlroots compositor: the
# program (headless, simulated first-family keyboard) under a private
# headless sway; two windows of different app_ids focused in turn choose
# their profiles, whose key tables the keyboard then holds.
# Usage: wayland_focus_test.sh BIN_DIR SOLID_WINDOW_PROGRAM
set -euo pipefail
BIN="$1"
SOLID="$2"
APP_PID=""
extra_cleanup() {
  if [ -n "$APP_PID" ]; then kill "$APP_PID" 2>/dev/null || true; wait "$APP_PID" 2>/dev/null || true; fi
}
source "$(dirname "$0")/wayland_stack.sh"
wayland_stack_up
export KELVO_PLATFORM=headless LANG=en_US.UTF-8
CTL="$BIN/brumkeyctl"
CTL101=("$CTL" --model 101)

# Key 4 sends A in profile 1, B in profile 2, C in profile 3; alpha's
# windows choose 1, beta's 2; profile 3 is chosen by hand.
"${CTL101[@]}" profiles list >/dev/null
for p in 1 2 3; do
  "${CTL101[@]}" profiles select "$p" >/dev/null
  "${CTL101[@]}" keys set 4 key $((64 + p)) >/dev/null || fail "profile $p's key not set"
done
"${CTL101[@]}" rules add 1 --class alpha >/dev/null || fail "alpha's rule not added"
"${CTL101[@]}" rules add 2 --class beta >/dev/null || fail "beta's rule not added"
"${CTL101[@]}" profiles select 3 >/dev/null

"$BIN/Brumkey" --simulate=101 >"$WORK/log/app.log" 2>&1 &
APP_PID=$!

table() { "$CTL" --json sim state 2>/dev/null | python3 -c '
import json, sys
kb = [k for k in json.load(sys.stdin)["keyboards"] if k["deviceType"] == 101][0]
print(" ".join("%d=%x:%x" % (e["position"], e["bytes"][0], e["bytes"][1]) for e in kb["keyTable"]))
' 2>/dev/null || true; }
active() { "${CTL101[@]}" profiles list | awk -F'\t' '$3 == "(active)" {print $1}'; }
# The key table once it is there, differs from NOT and reads the same twice.
settled() {  # [NOT]
  local last="" now
  for _ in $(seq 100); do
    now="$(table)"
    if [ -n "$now" ] && [ "$now" != "${1:-}" ] && [ "$now" = "$last" ]; then echo "$now"; return; fi
    last="$now"
    sleep 0.1
  done
}
focus() { swaymsg "[app_id=$1] focus" >/dev/null || fail "sway did not focus $1"; }

hand="$(settled)"
[ -n "$hand" ] || { cat "$WORK/log/app.log" >&2; fail "no key table from sim state --json"; }

solid_window alpha 00ff00
solid_window beta 0000ff
focus alpha
alpha="$(settled "$hand")"
[ -n "$alpha" ] || { cat "$WORK/log/app.log" >&2; fail "the key table stayed the hand-chosen profile's with alpha focused"; }
[ "$(active)" = 1 ] || fail "profile $(active) is active with alpha focused, not 1"

focus beta
beta="$(settled "$alpha")"
[ -n "$beta" ] || fail "the key table stayed alpha's with beta focused"
[ "$beta" != "$hand" ] || fail "beta's key table is the hand-chosen profile's"
[ "$(active)" = 2 ] || fail "profile $(active) is active with beta focused, not 2"

focus alpha
again="$(settled "$beta")"
[ "$again" = "$alpha" ] || fail "alpha focused again left '$again', not alpha's key table '$alpha'"
[ "$(active)" = 1 ] || fail "profile $(active) is active with alpha focused again, not 1"

"$CTL" window quit >/dev/null || fail "quit message not taken"
wait "$APP_PID" || fail "program status $?"
APP_PID=""
echo "PASS"
