#!/usr/bin/env bash
# The window program on a private Xvfb without a window manager, driven
# with xdotool: screenshots of every page in both languages, the close button
# with no tray to hide to, a second start that brings the first copy forward,
# the quit message, and hiding to the display's tray.
# Usage: x11_window_test.sh BIN_DIR ICONIFY_WM PNG_CHECK [SHOT_DIR]
set -euo pipefail
BIN="$1"
ICONIFY_WM="$2"
PNG_CHECK="$3"
SHOTS="${4:-}"
APP_PID=""
extra_cleanup() { [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true; }
source "$(dirname "$0")/x11_session.sh"

# A private home per language: the first run takes the session language.
setup_home() { private_home "$WORK/$1"; }

for lang in en_US pt_BR; do
  setup_home "$lang"
  for page in 0 1 2 3 4; do
    out="$WORK/$lang-page$page.png"
    LANG="$lang.UTF-8" timeout 30 "$BIN/Brumkey" --simulate --screenshot "$out" --page "$page" ||
      fail "screenshot $lang page $page"
    # Drawn, and past the home page with the tab bar where the window
    # places it (1, 60) to (80, height - 10) in a 1280 x 720 window.
    tabbar=""
    [ "$page" -gt 0 ] && tabbar="1,60,80,710"
    "$PNG_CHECK" "$out" $tabbar || fail "screenshot $lang page $page shows nothing"
    [ -n "$SHOTS" ] && cp "$out" "$SHOTS/"
  done
done

setup_home run
"$ICONIFY_WM" >"$WORK/wm.out" &
PIDS+=($!)
for _ in $(seq 100); do grep -q ready "$WORK/wm.out" 2>/dev/null && break; sleep 0.05; done
grep -q ready "$WORK/wm.out" || fail "the iconifying stand-in did not start"
LANG=en_US.UTF-8 DESKTOP_STARTUP_ID=brumkey-test-7_TIME0 "$BIN/Brumkey" --simulate &
APP_PID=$!
WIN="$(timeout 10 xdotool search --sync --onlyvisible --name '^Brumkey$' | head -n1)" || fail "no window"
# The desktop knows the window: the launcher's class, the program's icon and
# the launch it ends.
xprop -id "$WIN" WM_CLASS | grep -qx 'WM_CLASS(STRING) = "brumkey", "Brumkey"' ||
  fail "window class: $(xprop -id "$WIN" WM_CLASS)"
xprop -id "$WIN" _NET_WM_ICON >"$WORK/icon.txt"
icon="$(head -n 2 "$WORK/icon.txt")"
grep -Eq 'Icon \([1-9][0-9]* x [1-9]|= [1-9][0-9]*, [1-9]' <<<"$icon" || fail "no window icon: $icon"
xprop -id "$WIN" _NET_STARTUP_ID | grep -q '"brumkey-test-7_TIME0"' || fail "the startup id was not taken"
eval "$(xdotool getwindowgeometry --shell "$WIN")"
# The close button (30 x 30 at x W-50, y 20): the first close asks. The
# window takes no clicks while its first commands run: click until it asks.
DLG=""
for _ in $(seq 20); do
  xdotool mousemove $((X + WIDTH - 35)) $((Y + 35)) click 1
  DLG="$(timeout 1 xdotool search --sync --onlyvisible --name '^CloseWindowTipDlg$' | head -n1)" && break
done
[ -n "$DLG" ] || fail "no exit-mode dialog"
eval "$(xdotool getwindowgeometry --shell "$DLG")"
# OK keeps the preselected choice: hide to the tray.
xdotool mousemove $((X + WIDTH - 70)) $((Y + HEIGHT - 35)) click 1
for _ in $(seq 200); do
  grep -q '^exit_mode=1' "$XDG_CONFIG_HOME/Brumkey/settings.ini" 2>/dev/null && break
  sleep 0.05
done
grep -q '^exit_mode=1' "$XDG_CONFIG_HOME/Brumkey/settings.ini" || fail "exit_mode not stored"
# There is no tray here (no watcher on a session bus, no XEmbed tray): a box
# says why, and after it the window goes to the task bar instead of out of reach.
BOX="$(timeout 10 xdotool search --sync --onlyvisible --name '^MessageBox$' | head -n1)" || fail "no box tells why"
eval "$(xdotool getwindowgeometry --shell "$BOX")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 25)) click 1
for _ in $(seq 100); do
  xprop -id "$WIN" WM_STATE 2>/dev/null | grep -q 'Iconic' && break
  sleep 0.05
done
xprop -id "$WIN" WM_STATE | grep -q 'window state: Iconic' || fail "the window was not iconified"
xwininfo -id "$WIN" | grep -q 'IsUnMapped' || fail "the iconified window is still on screen"

# A second start brings the first forward and ends with status 0.
LANG=en_US.UTF-8 timeout 10 "$BIN/Brumkey" --simulate || fail "second start status $?"
timeout 10 xdotool search --sync --onlyvisible --name '^Brumkey$' >/dev/null || fail "not brought forward"

"$BIN/brumkeyctl" window quit || fail "quit message not taken"
wait "$APP_PID" || fail "program status $?"
APP_PID=""
# Without a watcher on a session bus the icon docks in the display's XEmbed
# tray; a click on it shows the hidden window.
setup_home tray
mkdir -p "$XDG_CONFIG_HOME/Brumkey"
printf '[SOFTWARE\\Brumkey]\nexit_mode=1\n' >"$XDG_CONFIG_HOME/Brumkey/settings.ini"
trayer --expand false --width 100 --widthtype pixel --height 30 --align left --edge top >/dev/null 2>&1 &
TRAY_PID=$!
timeout 10 xdotool search --sync --class trayer >/dev/null || fail "trayer did not start"
LANG=en_US.UTF-8 "$BIN/Brumkey" --simulate &
APP_PID=$!
WIN="$(timeout 10 xdotool search --sync --onlyvisible --name '^Brumkey$' | head -n1)" || fail "no window"
ICON="$(timeout 10 xdotool search --sync --name '^Brumkey tray$' | head -n1)" || fail "no tray icon"
eval "$(xdotool getwindowgeometry --shell "$WIN")"
# Clicked until it hides: the window takes no clicks while its first
# commands run.
for _ in $(seq 20); do
  xdotool mousemove $((X + WIDTH - 35)) $((Y + 35)) click 1
  for _ in $(seq 20); do
    xdotool search --onlyvisible --name '^Brumkey$' >/dev/null 2>&1 || break 2
    sleep 0.05
  done
done
xdotool search --onlyvisible --name '^Brumkey$' >/dev/null 2>&1 && fail "the window did not hide to the tray"
eval "$(xdotool getwindowgeometry --shell "$ICON")"
[ "$WIDTH" -ge 16 ] || fail "tray icon is $WIDTH pixels wide"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
timeout 10 xdotool search --sync --onlyvisible --name '^Brumkey$' >/dev/null || fail "tray click did not show the window"
"$BIN/brumkeyctl" window quit || fail "quit message not taken"
wait "$APP_PID" || fail "program status $?"
APP_PID=""
echo "x11 window test passed"
