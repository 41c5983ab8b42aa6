# Sourced by the Xvfb tests: a scratch folder, a private Xvfb with XTEST and
# no window manager, the toolkit on X11, and at exit every process in PIDS
# killed (and `extra_cleanup` run when a test defines it).
WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  if declare -F extra_cleanup >/dev/null; then extra_cleanup; fi
  for p in "${PIDS[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1920x1080x24}" -nolisten tcp -noreset +extension XTEST 2>/dev/null &
PIDS+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.05; done
[ -s "$WORK/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$WORK/display")"
export KELVO_PLATFORM=x11 NO_AT_BRIDGE=1
unset DBUS_SESSION_BUS_ADDRESS

# A private home (default: the scratch folder) with its runtime, data and
# config folders.
private_home() {
  local home="${1:-$WORK}"
  mkdir -p "$home/run" "$home/data" "$home/config"
  chmod 700 "$home/run"
  export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
}

# Covers the whole screen with COLOUR (RRGGBB) through the fill program
# FILL until the test kills FILL_PID (or ends); fails when it is not shown.
paint_screen() {  # COLOUR
  "$FILL" "$1" >"$WORK/fill.out" &
  FILL_PID=$!
  PIDS+=("$FILL_PID")
  for _ in $(seq 100); do grep -q shown "$WORK/fill.out" 2>/dev/null && break; sleep 0.05; done
  grep -q shown "$WORK/fill.out" || fail "the screen was not painted"
}

# For the lighting-mode tests: makes model 101's mode whose config carries
# FLAG the active one (LIGHT_MODE), so the lighting page opens on it, starts
# the program on the simulated keyboard (APP_PID) and finds its window (WIN,
# X, Y, WIDTH, HEIGHT). Needs CTL and BIN.
start_in_light_mode() {  # FLAG NAME
  local flag=$1 name=$2 mode config
  LIGHT_MODE=""
  while IFS=$'\t' read -r mode _ config; do
    if (( ${config#config } & flag )); then LIGHT_MODE="$mode"; fi
  done < <("$CTL" --model 101 light modes)
  [ -n "$LIGHT_MODE" ] || fail "model 101 lists no $name mode"
  "$CTL" --model 101 light set "$LIGHT_MODE" >/dev/null || fail "$name mode not made active"
  "$BIN/Brumkey" --simulate=101 &
  APP_PID=$!
  WIN="$(timeout 10 xdotool search --sync --onlyvisible --name '^Brumkey$' | head -n1)" || fail "no window"
  eval "$(xdotool getwindowgeometry --shell "$WIN")"
}
# Key colours of the last stream frame (RRGGBB per position), and its chunk count.
frame() { "$CTL" sim state | awk '$1 == "frame" {print $2}' | fold -w6; }
chunks() { "$CTL" sim state | awk '$1 == "chunks" {print $2}'; }
