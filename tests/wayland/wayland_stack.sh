# Sourced by the Wayland tests: a private headless Wayland session in a
# scratch folder (WORK) — a session bus, sway with its headless backend and
# software renderer, and with `wayland_stack_up portal` PipeWire,
# WirePlumber, the wlr portal backend (choosing the one output without
# asking) and xdg-desktop-portal. Everything started is killed at exit (and
# `extra_cleanup` run first when a test defines it).
WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  if declare -F extra_cleanup >/dev/null; then extra_cleanup; fi
  local p
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${PIDS[@]}"; do
    for _ in $(seq 20); do kill -0 "$p" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$p" 2>/dev/null || true
  done
  fusermount3 -u "$WORK/run/doc" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# waitfor SECONDS COMMAND...: until COMMAND succeeds, every 20 ms.
waitfor() {
  local n=$(( $1 * 50 )); shift
  for ((i = 0; i < n; i++)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.02; done
  return 1
}
has_bus_name() {
  gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
    -m org.freedesktop.DBus.NameHasOwner "$1" | grep -q true
}
# The log of a part that did not start, and the failure.
fail_part() {  # NAME LOG
  [ -f "$2" ] && tail -n 20 "$2" >&2
  fail "$1 did not start"
}

# The patched portal backend scripts/lib.sh builds (see there).
XDPW_BIN="${BRUMKEY_XDPW:-${BRUMKEY_TEST_CACHE:-/var/cache/brumkey-tests}/xdpw-0.7.0-shm/xdg-desktop-portal-wlr}"

wayland_stack_up() {  # [portal]
  local with_portal="${1:-}"
  mkdir -p "$WORK/run" "$WORK/home" "$WORK/log" "$WORK/portals" "$WORK/data" "$WORK/config"
  chmod 0700 "$WORK/run"
  export XDG_RUNTIME_DIR="$WORK/run" HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" \
         XDG_STATE_HOME="$WORK/home/.local/state" XDG_CACHE_HOME="$WORK/home/.cache" XDG_CURRENT_DESKTOP=sway \
         XDG_SESSION_TYPE=wayland XDG_DESKTOP_PORTAL_DIR="$WORK/portals" NO_AT_BRIDGE=1
  unset DISPLAY WAYLAND_DISPLAY SWAYSOCK DBUS_SESSION_BUS_ADDRESS

  dbus-daemon --session --address="unix:path=$XDG_RUNTIME_DIR/bus" --nofork --nopidfile \
    >"$WORK/log/dbus.log" 2>&1 &
  PIDS+=($!)
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
  waitfor 5 test -S "$XDG_RUNTIME_DIR/bus" || fail_part "the session bus" "$WORK/log/dbus.log"

  cat >"$WORK/sway.conf" <<'CONF'
output HEADLESS-1 mode 1280x720 position 0 0 bg #000000 solid_color
default_border none
xwayland disable
CONF
  # sway will not run as root: as uid 1000 of a user namespace that is root
  # outside, it can still write to the runtime folder.
  local as_user=()
  [ "$(id -u)" -eq 0 ] && as_user=(unshare --user --map-user=1000 --map-group=1000)
  WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    "${as_user[@]}" sway -c "$WORK/sway.conf" >"$WORK/log/sway.log" 2>&1 &
  PIDS+=($!)
  waitfor 10 sh -c 'ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock' || fail_part sway "$WORK/log/sway.log"
  SWAYSOCK="$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock)"
  WAYLAND_DISPLAY="$(basename "$(ls "$XDG_RUNTIME_DIR"/wayland-? | head -n1)")"
  export SWAYSOCK WAYLAND_DISPLAY
  waitfor 10 swaymsg -t get_outputs || fail_part sway "$WORK/log/sway.log"
  [ "$with_portal" = portal ] || return 0

  pipewire >"$WORK/log/pipewire.log" 2>&1 &
  PIDS+=($!)
  waitfor 10 pw-cli info 0 || fail_part PipeWire "$WORK/log/pipewire.log"
  # Without its session manager a cast's stream is made but never fed.
  wireplumber >"$WORK/log/wireplumber.log" 2>&1 &
  PIDS+=($!)
  waitfor 10 sh -c 'pw-dump | grep -q "\"application.name\": \"WirePlumber\""' ||
    fail_part WirePlumber "$WORK/log/wireplumber.log"

  [ -x "$XDPW_BIN" ] || fail "no patched portal backend at $XDPW_BIN (scripts/test builds it: ensure_patched_portal_backend in scripts/lib.sh)"
  # The output is chosen without asking, by a chooser that counts its calls
  # (a start the restore token serves calls none) and that cancels, as a
  # user saying no would, while $WORK/refuse exists.
  cat >"$WORK/chooser" <<CHOOSER
#!/bin/sh
echo called >>"$WORK/chooser.log"
[ -e "$WORK/refuse" ] || echo HEADLESS-1
CHOOSER
  chmod +x "$WORK/chooser"
  cat >"$WORK/xdpw.conf" <<CONF
[screencast]
chooser_type=simple
chooser_cmd=$WORK/chooser
max_fps=30
CONF
  "$XDPW_BIN" -l INFO -c "$WORK/xdpw.conf" >"$WORK/log/xdpw.log" 2>&1 &
  XDPW_PID=$!
  PIDS+=($XDPW_PID)
  waitfor 10 has_bus_name org.freedesktop.impl.portal.desktop.wlr || fail_part "the wlr portal backend" "$WORK/log/xdpw.log"
  # Only the wlr backend: the portal then tries no other.
  cp /usr/share/xdg-desktop-portal/portals/wlr.portal "$WORK/portals/"
  /usr/libexec/xdg-desktop-portal >"$WORK/log/xdp.log" 2>&1 &
  PIDS+=($!)
  waitfor 15 gdbus call --session -d org.freedesktop.portal.Desktop -o /org/freedesktop/portal/desktop \
    -m org.freedesktop.DBus.Properties.Get org.freedesktop.portal.ScreenCast version ||
    fail_part "the desktop portal" "$WORK/log/xdp.log"
}

# A native Wayland window of APP_ID filled with COLOUR (RRGGBB), redrawn
# every PERIOD ms when given; waits until it is on screen.
solid_window() {  # APP_ID COLOUR [PERIOD]
  "$SOLID" "$@" >"$WORK/log/$1.out" 2>&1 &
  PIDS+=($!)
  waitfor 10 grep -q shown "$WORK/log/$1.out" || fail_part "the window $1" "$WORK/log/$1.out"
  waitfor 10 sh -c "swaymsg -t get_tree | grep -q '\"app_id\": \"$1\"'" || fail "sway does not list $1"
}
