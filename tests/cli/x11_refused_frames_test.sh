#!/usr/bin/env bash
# brumkeyctl screen on a private Xvfb painted red: the simulated first-family
# keyboard takes the stream, and once it refuses reports each second's line
# and the total say how many frames it refused.
# Usage: x11_refused_frames_test.sh BIN_DIR FILL_SCREEN_PROGRAM
set -euo pipefail
BIN="$1"
FILL="$2"
source "$(dirname "$0")/../app/window/x11_session.sh"
private_home
CTL="$BIN/brumkeyctl"

paint_screen ff0000

out="$("$CTL" --simulate=101 --model 101 screen --seconds 2)"
echo "$out"
echo "$out" | grep -Eq '^total: 0 level reports, [1-9][0-9]* stream frames, ' || fail "no frames went out"
echo "$out" | grep -q refused && fail "a keyboard taking every frame was said to refuse some"

# Reports from the 60th on fail: after the keyboard is found, part-way into the stream.
out="$("$CTL" --simulate=101 --model 101 --fail-after 60 screen --seconds 2)"
echo "$out"
echo "$out" | grep -Eq '^ +[12] s: +0 level reports, +[0-9]+ stream frames \([1-9][0-9]* refused by the keyboard\), CPU' ||
  fail "no second's line says the refused frames"
total="$(echo "$out" | grep -E '^total:')"
sent="$(echo "$total" | sed -E 's/.* ([0-9]+) stream frames.*/\1/')"
refused="$(echo "$total" | sed -nE 's/.*\(([0-9]+) refused by the keyboard\).*/\1/p')"
[ -n "$refused" ] && [ "$refused" -gt 0 ] || fail "the total does not say the refused frames: $total"
[ "$refused" -le "$sent" ] || fail "more frames refused than sent: $total"
echo "PASS"
