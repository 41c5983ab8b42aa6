#!/usr/bin/env bash
# The window program on a private Xvfb whose desktop asks for Xft.dpi 96,
# 144 and 192 (set as xrdb sets it): the window is 1280 x 720 logical
# pixels drawn at 1, 1.5 and 2 device pixels each, every page drawn (tab bar
# included) at every scale, and the screenshots kept when SHOT_DIR is given.
# Usage: x11_scale_test.sh BIN_DIR PNG_CHECK [SHOT_DIR]
set -euo pipefail
BIN="$1"
PNG_CHECK="$2"
SHOTS="${3:-}"
APP_PID=""
extra_cleanup() { [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true; }
# A screen with room for the window at twice its size.
XVFB_SCREEN=3840x2160x24
source "$(dirname "$0")/x11_session.sh"
unset KELVO_SCALE GDK_SCALE QT_SCALE_FACTOR

# Width and height of a PNG from its header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}'; }

for dpi in 96 144 192; do
  xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$dpi" || fail "no resources set"
  private_home "$WORK/dpi$dpi"
  want_w=$((1280 * dpi / 96)) want_h=$((720 * dpi / 96))
  for page in 0 1 2 3 4; do
    out="$WORK/scale-$dpi-page$page.png"
    LANG=en_US.UTF-8 timeout 30 "$BIN/Brumkey" --simulate --screenshot "$out" --page "$page" ||
      fail "screenshot at $dpi dpi, page $page"
    read -r w h < <(png_size "$out")
    [ "$w" = "$want_w" ] && [ "$h" = "$want_h" ] || fail "page $page at $dpi dpi is ${w}x$h, not ${want_w}x$want_h"
    # The tab bar where the window places it, (1, 60) to (80, 710) logical.
    tabbar=""
    [ "$page" -gt 0 ] && tabbar="$((1 * dpi / 96)),$((60 * dpi / 96)),$((80 * dpi / 96)),$((710 * dpi / 96))"
    "$PNG_CHECK" "$out" $tabbar || fail "page $page at $dpi dpi shows nothing"
    [ -n "$SHOTS" ] && cp "$out" "$SHOTS/"
  done
  # The live window has the same device size on the screen.
  LANG=en_US.UTF-8 "$BIN/Brumkey" --simulate &
  APP_PID=$!
  PIDS+=("$APP_PID")
  WIN="$(timeout 10 xdotool search --sync --onlyvisible --name '^Brumkey$' | head -n1)" || fail "no window at $dpi dpi"
  eval "$(xdotool getwindowgeometry --shell "$WIN")"
  [ "$WIDTH" = "$want_w" ] && [ "$HEIGHT" = "$want_h" ] || fail "window at $dpi dpi is ${WIDTH}x$HEIGHT"
  kill "$APP_PID"
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=""
done
echo "PASS"
