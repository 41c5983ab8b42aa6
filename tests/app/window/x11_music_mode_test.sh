#!/usr/bin/env bash
# The music mode through the whole program on a private Xvfb and a private
# PulseAudio server whose null sink is the default: with the lighting page
# showing the music mode, a tone played into the sink lights keys in the
# simulated first-family keyboard's stream, and silence takes them back to
# black.
# Usage: x11_music_mode_test.sh BIN_DIR
set -euo pipefail
BIN="$1"
APP_PID="" TONE_PID=""
extra_cleanup() {
  [ -n "$TONE_PID" ] && kill "$TONE_PID" 2>/dev/null || true
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
}
source "$(dirname "$0")/x11_session.sh"
export LANG=en_US.UTF-8
private_home
CTL="$BIN/brumkeyctl"
command -v pulseaudio >/dev/null || fail "pulseaudio is not installed"

# The sound server: its own home and runtime folder, no D-Bus, a null sink
# that is the default and stays even when nothing plays.
PULSE_HOME="$WORK/pulse"
mkdir -p "$PULSE_HOME/run"
chmod 700 "$PULSE_HOME/run"
HOME="$PULSE_HOME" XDG_RUNTIME_DIR="$PULSE_HOME/run" PATH=/usr/bin:/bin \
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
  -L module-native-protocol-unix -L "module-null-sink sink_name=testsink" -L module-always-sink \
  >/dev/null 2>&1 &
PIDS+=($!)
export PULSE_SERVER="unix:$PULSE_HOME/run/pulse/native"
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl info >/dev/null 2>&1 || fail "pulseaudio did not start"
pactl set-default-sink testsink

# Three seconds of a 1 kHz tone, float stereo at 48 kHz, into the sink with
# a short buffer; pacat plays it in real time and then leaves silence.
tone() {
  python3 -c '
import math, struct, sys
period = b"".join(struct.pack("<ff", v, v) for v in
                  (0.5 * math.sin(2 * math.pi * 1000 * i / 48000) for i in range(48)))
sys.stdout.buffer.write(period * 3000)
' | pacat --raw --format=float32le --rate=48000 --channels=2 --device=testsink --latency-msec=20
}

start_in_light_mode 0x200 music
lit() { frame | grep -vc '^000000$' || true; }

# The lighting tab (80 x 80 at x 0, y 300): once the page shows, the window
# streams what the sound makes of the keys. Silence makes nothing to send.
# The bar shows once the first scan is done, which a loaded machine (or a
# sanitizer build) makes late: the tab is clicked until then, harmlessly
# again once it shows.
show_lighting() { xdotool mousemove $((X + 40)) $((Y + 335)) click 1; }
for _ in $(seq 6); do
  sleep 0.5
  show_lighting
done
sleep 1
[ "$(lit)" -eq 0 ] || { "$CTL" sim state >&2; fail "keys lit before any sound"; }

tone &
TONE_PID=$!
lit_count=0
for i in $(seq 40); do
  lit_count="$(lit)"
  [ "$lit_count" -gt 0 ] && break
  [ $((i % 10)) -eq 0 ] && show_lighting
  sleep 0.1
done
[ "$lit_count" -gt 0 ] || { "$CTL" sim state >&2; fail "the tone lit no key"; }

# The tone ends: every key falls back to black.
wait "$TONE_PID" || fail "the tone did not play"
TONE_PID=""
left=-1
for _ in $(seq 40); do
  left="$(lit)"
  [ "$left" -eq 0 ] && break
  sleep 0.1
done
[ "$left" -eq 0 ] || { "$CTL" sim state >&2; fail "$left keys still lit after the tone stopped"; }

"$CTL" window quit || fail "quit message not taken"
wait "$APP_PID" || fail "program status $?"
APP_PID=""
echo "x11 music mode test passed: $lit_count keys lit by the tone, black again after it"
