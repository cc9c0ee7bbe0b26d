#!/usr/bin/env bash
# Idle cost of the desktop window with its in-process backend: CPU time used over a quiet period,
# no page interaction. Runs a copy of the program in a temporary root on a virtual display.
# Usage: bench/desktop_idle.sh [BIN_DIR] [SECONDS]   (BIN_DIR holds TarnelDesktopPreview and assets/)
set -euo pipefail
BIN_DIR=${1:-build/bin}
PERIOD=${2:-60}

if (exec 3<>/dev/tcp/127.0.0.1/8765) 2>/dev/null; then
  echo "something already answers on 127.0.0.1:8765; the window would not start its own backend" >&2
  exit 1
fi

work=$(mktemp -d)
cp "$BIN_DIR/TarnelDesktopPreview" "$work/"
cp -r "$BIN_DIR/assets" "$work/"

display=99
while [ -e "/tmp/.X${display}-lock" ]; do display=$((display + 1)); done
Xvfb ":${display}" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
sleep 1

DISPLAY=":${display}" QT_QPA_PLATFORM=xcb "$work/TarnelDesktopPreview" >/dev/null 2>&1 &
app_pid=$!

# Ready when the in-process backend answers; then let start-up settle.
for _ in $(seq 1 100); do
  curl -fs -o /dev/null http://127.0.0.1:8765/api/tasks && break
  sleep 0.1
done
curl -fs -o /dev/null http://127.0.0.1:8765/api/tasks || { echo "backend did not come up" >&2; exit 1; }
sleep 3

cpu_ticks() { awk '{print $14 + $15}' "/proc/$app_pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(cpu_ticks)
sleep "$PERIOD"
after=$(cpu_ticks)
threads=$(ls "/proc/$app_pid/task" | wc -l)

awk -v a="$after" -v b="$before" -v hz="$hz" -v p="$PERIOD" -v t="$threads" 'BEGIN {
  cpu = (a - b) / hz
  printf "idle %d s: %.2f s CPU = %.2f %% of one core (threads: %d)\n", p, cpu, 100 * cpu / p, t
}'
