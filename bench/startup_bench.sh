#!/usr/bin/env bash
# Start-up of the window program under a private Xvfb with the simulated
# keyboards: time from start until its window is mapped and visible, and
# resident memory 2 s after start (with its anonymous, file-backed and
# shared parts, from /proc/PID/status). Medians of RUNS runs, with xterm
# measured the same way in the same run as the floor, and the ratios the
# targets are stated in (start-up under 1.5x xterm's).
# Usage: bench/startup_bench.sh [BIN_DIR] [RUNS]
set -euo pipefail
BIN="${1:-$(dirname "$0")/../build/bin}"
RUNS="${2:-20}"
WORK="$(mktemp -d)"
XVFB_PID=""
cleanup() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 2>/dev/null &
XVFB_PID=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$WORK/display")" KELVO_PLATFORM=x11 NO_AT_BRIDGE=1 LANG=en_US.UTF-8
unset DBUS_SESSION_BUS_ADDRESS
mkdir -p "$WORK/run" && chmod 700 "$WORK/run"
export HOME="$WORK" XDG_RUNTIME_DIR="$WORK/run" XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# measure TITLE STOP-COMMAND PROGRAM...: one run, prints
# "ms rss-kb anon-kb file-kb shmem-kb".
measure() {
  local title="$1" stop="$2"
  shift 2
  local t0 t1 pid mem
  t0=$(now_ms)
  "$@" >/dev/null 2>&1 &
  pid=$!
  # xdotool's own --sync waits in half-second steps: poll finer.
  until xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; do
    [ $(($(now_ms) - t0)) -gt 10000 ] && break
    sleep 0.005
  done
  t1=$(now_ms)
  while [ $(($(now_ms) - t0)) -lt 2000 ]; do sleep 0.02; done
  mem=$(awk '/^(VmRSS|RssAnon|RssFile|RssShmem):/ {v[$1] = $2}
             END {print v["VmRSS:"], v["RssAnon:"], v["RssFile:"], v["RssShmem:"]}' "/proc/$pid/status")
  eval "$stop" >/dev/null 2>&1 || kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$((t1 - t0)) $mem"
}

# One warm-up run of each fills the caches a user's second start has.
measure '^Brumkey$' "'$BIN/brumkeyctl' window quit" "$BIN/Brumkey" --simulate >/dev/null
measure '^xterm$' "false" xterm -T xterm >/dev/null
: >"$WORK/brumkey" && : >"$WORK/xterm"
names="brumkey xterm"
if [ -n "${BASE_BIN:-}" ]; then
  names="brumkey base xterm"
  : >"$WORK/base"
  measure '^Brumkey$' "'$BASE_BIN/brumkeyctl' window quit" "$BASE_BIN/Brumkey" --simulate >/dev/null
fi
for _ in $(seq "$RUNS"); do
  measure '^Brumkey$' "'$BIN/brumkeyctl' window quit" "$BIN/Brumkey" --simulate >>"$WORK/brumkey"
  if [ -n "${BASE_BIN:-}" ]; then
    measure '^Brumkey$' "'$BASE_BIN/brumkeyctl' window quit" "$BASE_BIN/Brumkey" --simulate >>"$WORK/base"
  fi
  measure '^xterm$' "false" xterm -T xterm >>"$WORK/xterm"
done
mb() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
for name in $names; do
  ms=$(cut -d' ' -f1 "$WORK/$name" | median)
  kb=$(cut -d' ' -f2 "$WORK/$name" | median)
  printf '%-8s start to visible window: median %s ms   RSS at 2 s: median %s MB (anonymous %s, files %s, shared %s)   (%s runs)\n' \
    "$name" "$ms" "$(mb "$kb")" "$(mb "$(cut -d' ' -f3 "$WORK/$name" | median)")" \
    "$(mb "$(cut -d' ' -f4 "$WORK/$name" | median)")" "$(mb "$(cut -d' ' -f5 "$WORK/$name" | median)")" "$RUNS"
  eval "${name}_ms=$ms ${name}_kb=$kb"
done
if [ -n "${BASE_BIN:-}" ]; then
  awk -v a="$brumkey_ms" -v b="$base_ms" -v ak="$brumkey_kb" -v bk="$base_kb" \
    'BEGIN {printf "brumkey against the base build in this run: start-up %.2fx, RSS %.2fx\n", a / b, ak / bk}'
fi
awk -v bm="$brumkey_ms" -v xm="$xterm_ms" -v bk="$brumkey_kb" -v xk="$xterm_kb" 'BEGIN {
  printf "brumkey against xterm in this run: start-up %.2fx (target under 1.5x), RSS %.1fx (%.1f MB more)\n",
    bm / xm, bk / xk, (bk - xk) / 1024 }'
