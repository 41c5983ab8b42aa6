#!/usr/bin/env bash
# The simulated keyboard keeps what it was sent between runs, as a real one
# does: a second start of the window finds the key map the first one sent,
# so the scan prunes nothing; the window and brumkeyctl --simulate share one
# keyboard per model; a damaged state file starts an empty keyboard and
# says so.
# Usage: sim_keeps_state_test.sh BIN_DIR
set -euo pipefail
BIN="$1"
CTL="$BIN/brumkeyctl"
WORK="$(mktemp -d)"
APP_PID=""
cleanup() {
  if [ -n "$APP_PID" ]; then kill "$APP_PID" 2>/dev/null || true; wait "$APP_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$WORK/run"
chmod 700 "$WORK/run"
export HOME="$WORK" XDG_RUNTIME_DIR="$WORK/run" KELVO_PLATFORM=headless NO_AT_BRIDGE=1
unset DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_DATA_HOME XDG_CONFIG_HOME XDG_STATE_HOME
STATE="$WORK/.local/state/brumkey/simulated-201-0.state"

# Two starts of the window on the same simulated model: the second finds
# the assignments the first sent and the store keeps them.
"$CTL" --simulate=201 keys set 4 key 233 >/dev/null
"$CTL" --simulate=201 keys disable 5 >/dev/null
"$BIN/Brumkey" --simulate=201 --screenshot "$WORK/a.png" --page 0 >"$WORK/app.log" 2>&1 || { cat "$WORK/app.log" >&2; fail "first start"; }
"$BIN/Brumkey" --simulate=201 --screenshot "$WORK/b.png" --page 1 >"$WORK/app.log" 2>&1 || { cat "$WORK/app.log" >&2; fail "second start"; }
keys="$("$CTL" keys)"
grep -Eq '^4[[:space:]].*key[[:space:]]+233' <<<"$keys" || fail "key 4's assignment was pruned: $keys"
grep -Eq '^5[[:space:]].*disabled' <<<"$keys" || fail "key 5's assignment was pruned: $keys"
[ -f "$STATE" ] || fail "no state file at $STATE"

# One keyboard for two processes: brumkeyctl's simulated keyboard holds what
# the running window sent, and the window's sees a reset brumkeyctl sent.
"$BIN/Brumkey" --simulate=201 >"$WORK/app.log" 2>&1 &
APP_PID=$!
for _ in $(seq 100); do
  "$CTL" sim state 2>/dev/null | grep -q 'combination slot 2: key 5' && break
  sleep 0.1
done
"$CTL" sim state | grep -q 'combination slot 1: key 4 -> 233' || { cat "$WORK/app.log" >&2; fail "the window sent no key map"; }
"$CTL" --simulate=201 --state firmware-version | grep -q 'combination slot 1: key 4 -> 233' ||
  fail "brumkeyctl's keyboard does not hold what the window sent"
"$CTL" --simulate=201 reset-keyboard >/dev/null
! "$CTL" sim state | grep -q 'combination slot' || fail "the window's keyboard did not see the reset"
"$CTL" window quit >/dev/null
wait "$APP_PID" || true
APP_PID=""

# XDG_STATE_HOME is the state folder when set.
XDG_STATE_HOME="$WORK/elsewhere" "$CTL" --simulate=201 apply keys >/dev/null
[ -f "$WORK/elsewhere/brumkey/simulated-201-0.state" ] || fail "XDG_STATE_HOME not used"

# A damaged file: an empty keyboard, one line on stderr, no failure.
printf 'brumkey simulated keyboard 1\nfamily 2\ncombo 1 4 9999\nend\n' >"$STATE"
"$CTL" --simulate=201 --state firmware-version >"$WORK/out" 2>"$WORK/err" || fail "a damaged state file failed the command"
[ "$(grep -c 'state file .* is unusable' "$WORK/err")" = 1 ] || { cat "$WORK/err" >&2; fail "no single line about the damaged file"; }
! grep -q 'combination slot' "$WORK/out" || fail "a damaged file's slots were taken"
echo "PASS"
