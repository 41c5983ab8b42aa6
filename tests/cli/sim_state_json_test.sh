#!/usr/bin/env bash
# brumkeyctl sim state --json against a running window on the simulated
# K100 (headless, first family: a key table): the table it lists is the
# active profile's, the one the window sent, and it agrees with the text
# form's "key table:" line.
# Usage: sim_state_json_test.sh BIN_DIR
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
mkdir -p "$WORK/run" "$WORK/data" "$WORK/config"
chmod 700 "$WORK/run"
export HOME="$WORK" XDG_RUNTIME_DIR="$WORK/run" XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config"
export KELVO_PLATFORM=headless NO_AT_BRIDGE=1
unset DISPLAY DBUS_SESSION_BUS_ADDRESS

# Profile 1 sends A on key 4, profile 2 sends B on it; 2 is chosen.
CTL101=("$CTL" --model 101)
"${CTL101[@]}" profiles list >/dev/null
"${CTL101[@]}" profiles select 1 >/dev/null
"${CTL101[@]}" keys set 4 key 65 >/dev/null || fail "profile 1's key not set"
"${CTL101[@]}" profiles select 2 >/dev/null
"${CTL101[@]}" keys set 4 key 66 >/dev/null || fail "profile 2's key not set"

"$BIN/Brumkey" --simulate=101 >"$WORK/app.log" 2>&1 &
APP_PID=$!

# The window answers once it listens; its key map goes out after the scan.
table() { "$CTL" --json sim state 2>/dev/null | python3 -c '
import json, sys
state = json.load(sys.stdin)
kb = [k for k in state["keyboards"] if k["deviceType"] == 101][0]
print(" ".join("%d=%x:%x" % (e["position"], e["bytes"][0], e["bytes"][1]) for e in kb["keyTable"]))
' 2>/dev/null || true; }
# Until the table is there and the same twice: the download has ended.
settled() {
  local last="" now
  for _ in $(seq 100); do
    now="$(table)"
    if [ -n "$now" ] && [ "$now" = "$last" ]; then echo "$now"; return; fi
    last="$now"
    sleep 0.1
  done
}
json="$(settled)"
[ -n "$json" ] || { cat "$WORK/app.log" >&2; fail "no key table from sim state --json"; }
text="$("$CTL" sim state | sed -n 's/^key table: *//p' | head -n1)"
[ "$json" = "$text" ] || fail "JSON key table '$json' is not the text's '$text'"

# Profile 2's key, not profile 1's: what was sent for B differs from A.
"${CTL101[@]}" profiles select 1 >/dev/null
"$CTL" window quit >/dev/null
wait "$APP_PID" || true
APP_PID=""
"$BIN/Brumkey" --simulate=101 >"$WORK/app.log" 2>&1 &
APP_PID=$!
other="$(settled)"
[ -n "$other" ] || fail "no key table after the restart"
[ "$other" != "$json" ] || fail "profile 1 and profile 2 left the same key table: $json"
echo "PASS"
