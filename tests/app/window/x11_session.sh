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
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset +extension XTEST 2>/dev/null &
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
