#!/usr/bin/env bash
# Builds a Release tree in build-bench/ and measures the backend side by side with its yardsticks:
#   - GET /api/tasks (1,000 tasks) and GET /api/runs (empty) against a bare cpp-httplib server that
#     answers the same bytes, 8 connections;
#   - run-log throughput of a command printing 200,000 lines against awk stamping the same lines;
#   - CPU time of an idle backend.
# Measuring holds /tmp/tarnel-build.lock so that no build runs meanwhile.
# Knobs for quick trials (the recorded figures use the defaults):
#   BENCH_WRK_SECONDS (10), BENCH_ROUNDS (2), BENCH_RUNLOG_REPEATS (3), BENCH_IDLE_SECONDS (60), BENCH_MICRO (1)
set -euo pipefail

SELF=$(realpath "$0")
cd "$(dirname "$SELF")/.."
LOCK=/tmp/tarnel-build.lock
BUILD=build-bench
BIN=$BUILD/bin

if [ "${1:-}" != "--measure" ]; then
  bash scripts/setup.sh
  need=()
  command -v wrk >/dev/null || need+=(wrk)
  # Debian's mawk has strftime; fall back to gawk where it does not.
  awk 'BEGIN { strftime("%Y") }' >/dev/null 2>&1 || command -v gawk >/dev/null || need+=(gawk)
  if [ ${#need[@]} -gt 0 ]; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${need[@]}"
  fi
  flock "$LOCK" cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTARNEL_BUILD_TESTS=OFF -DTARNEL_BUILD_DESKTOP=OFF >/dev/null
  flock "$LOCK" cmake --build "$BUILD" -j2
  exec flock "$LOCK" bash "$SELF" --measure
fi

# ---------------------------------------------------------------- measuring (lock held)
WRK_SECONDS=${BENCH_WRK_SECONDS:-10}
ROUNDS=${BENCH_ROUNDS:-2}
RUNLOG_REPEATS=${BENCH_RUNLOG_REPEATS:-3}
IDLE_SECONDS=${BENCH_IDLE_SECONDS:-60}
LINES=200000
AWK=awk
awk 'BEGIN { strftime("%Y") }' >/dev/null 2>&1 || AWK=gawk

WORK=$(mktemp -d /tmp/tarnel-bench.XXXXXX)
cleanup() {
  for f in "$WORK"/*.pid; do [ -e "$f" ] && kill "$(cat "$f")" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

# Starts a server in the background and echoes its port once it prints its listening line.
start_server() {  # name, command...
  local name=$1; shift
  "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" &
  echo $! >"$WORK/$name.pid"  # servers start inside $(...), so their ids travel through files
  for _ in $(seq 1 200); do
    if grep -q '^listening on http://' "$WORK/$name.out" 2>/dev/null; then
      sed -n 's|^listening on http://[^:]*:\([0-9]*\).*|\1|p' "$WORK/$name.out"
      return 0
    fi
    sleep 0.05
  done
  echo "$name did not start:" >&2; cat "$WORK/$name.err" >&2
  return 1
}

rps() {  # url → requests per second
  wrk -t2 -c8 -d"${WRK_SECONDS}s" "$1" | sed -n 's/^Requests\/sec:[[:space:]]*//p'
}

max() { printf '%s\n' "$@" | sort -g | tail -1; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

ROOT=$WORK/root
mkdir -p "$ROOT/config"
# An empty allow list admits any command, so the run-log task may call seq.
printf '{"allow_commands": [], "deny_keywords": []}\n' >"$ROOT/config/permissions.json"

PORT=$(start_server backend "$BIN/tarnel-backend" --root "$ROOT" --host 127.0.0.1 --port 0)
BACKEND_PID=$(cat "$WORK/backend.pid")
API=http://127.0.0.1:$PORT

echo "== creating 1,000 tasks through POST /api/tasks"
# One curl process sends them all over a kept-alive connection.
kinds=("Back up the notes folder" "Clean the download cache" "Nightly report" "Sync the photo library" "Check the network")
{
  for i in $(seq 1 1000); do
    k=${kinds[$((i % 5))]}
    steps="{\\\"type\\\":\\\"command\\\",\\\"value\\\":\\\"echo starting job $i\\\"},{\\\"type\\\":\\\"file_write\\\",\\\"path\\\":\\\"tasks/out_$i.txt\\\",\\\"content\\\":\\\"$k finished\\\"}"
    if [ $((i % 3)) -eq 0 ]; then steps="$steps,{\\\"type\\\":\\\"sleep\\\",\\\"value\\\":1}"; fi
    printf 'url = "%s/api/tasks"\nheader = "Content-Type: application/json"\n' "$API"
    printf 'data = "{\\"name\\":\\"%s %d\\",\\"steps\\":[%s],\\"retry\\":%d}"\n' "$k" "$i" "$steps" $((i % 2))
    printf 'output = "/dev/null"\nwrite-out = "%%{http_code}\\n"\n'
    if [ "$i" -lt 1000 ]; then printf 'next\n'; fi
  done
} >"$WORK/create.curl"
created=$(curl -s -K "$WORK/create.curl" | grep -c '^200$' || true)
[ "$created" -eq 1000 ] || { echo "only $created of 1000 tasks were created" >&2; exit 1; }

curl -sf "$API/api/tasks" -o "$WORK/tasks.body"
curl -sf "$API/api/runs" -o "$WORK/runs.body"
listed=$(grep -o '"id":"task_' "$WORK/tasks.body" | wc -l)
[ "$listed" -eq 1000 ] || { echo "the task list holds $listed tasks, not 1000" >&2; exit 1; }

MPORT=$(start_server minimal "$BIN/bench-minimal-server" 0 "$WORK/tasks.body" "$WORK/runs.body")
MIN=http://127.0.0.1:$MPORT
for path in /api/tasks /api/runs; do
  curl -sf "$MIN$path" | cmp -s - "$WORK/$(basename $path).body" || { echo "minimal server bytes differ on $path" >&2; exit 1; }
done
echo "   task list answer: $(wc -c <"$WORK/tasks.body") bytes; run list answer: $(wc -c <"$WORK/runs.body") bytes"

echo "== request rates (wrk -t2 -c8 -d${WRK_SECONDS}s, best of $ROUNDS interleaved rounds)"
bt=(); mt=(); br=(); mr=()
for round in $(seq 1 "$ROUNDS"); do
  bt+=("$(rps "$API/api/tasks")"); mt+=("$(rps "$MIN/api/tasks")")
  br+=("$(rps "$API/api/runs")"); mr+=("$(rps "$MIN/api/runs")")
  echo "   round $round: tasks ${bt[-1]} vs ${mt[-1]}; runs ${br[-1]} vs ${mr[-1]}"
done
kill "$(cat "$WORK/minimal.pid")"
BT=$(max "${bt[@]}"); MT=$(max "${mt[@]}")
BR=$(max "${br[@]}"); MR=$(max "${mr[@]}")

echo "== run-log throughput ($LINES lines, median of $RUNLOG_REPEATS)"
task_id=$(curl -sf -H 'Content-Type: application/json' \
  -d "{\"name\":\"Count lines\",\"steps\":[{\"type\":\"command\",\"value\":\"seq 1 $LINES\"}],\"retry\":0}" \
  "$API/api/tasks" | sed -n 's/.*"data":{"id":"\([^"]*\)".*/\1/p')
[ -n "$task_id" ] || { echo "cannot create the run-log task" >&2; exit 1; }
run_s=(); awk_s=()
for i in $(seq 1 "$RUNLOG_REPEATS"); do
  read -r run_id status seconds < <("$BIN/bench-run-timer" "$PORT" "$task_id")
  log_lines=$(wc -l <"$ROOT/logs/runs/$run_id.log")
  [ "$status" = success ] || { echo "run $run_id ended $status" >&2; exit 1; }
  [ "$log_lines" -eq $((LINES + 3)) ] || { echo "run log has $log_lines lines, not $((LINES + 3))" >&2; exit 1; }
  run_s+=("$seconds")

  t0=$(date +%s%N)
  seq 1 "$LINES" | $AWK '{print strftime("%Y-%m-%dT%H:%M:%S") " | " $0; fflush()}' >"$WORK/awk.log"
  t1=$(date +%s%N)
  awk_s+=("$(awk -v ns=$((t1 - t0)) 'BEGIN { printf "%.6f", ns / 1e9 }')")
  [ "$(wc -l <"$WORK/awk.log")" -eq "$LINES" ] || { echo "awk wrote a short file" >&2; exit 1; }
  echo "   run $i: backend ${run_s[-1]} s ($log_lines log lines), awk ${awk_s[-1]} s"
done
RUN_LPS=$(awk -v s="$(median "${run_s[@]}")" -v n=$((LINES + 3)) 'BEGIN { printf "%.0f", n / s }')
AWK_LPS=$(awk -v s="$(median "${awk_s[@]}")" -v n=$LINES 'BEGIN { printf "%.0f", n / s }')

echo "== idle cost over ${IDLE_SECONDS}s (the backend above, its work done)"
sleep 1
ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$BACKEND_PID/stat"; }
c0=$(ticks); sleep "$IDLE_SECONDS"; c1=$(ticks)
IDLE_CPU=$(awk -v t=$((c1 - c0)) -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", t / hz }')

echo
echo "Results ($(date -u +%Y-%m-%dT%H:%MZ), $(nproc) cores, $(uname -m))"
awk -v bt="$BT" -v mt="$MT" -v br="$BR" -v mr="$MR" -v rl="$RUN_LPS" -v al="$AWK_LPS" \
    -v idle="$IDLE_CPU" -v isec="$IDLE_SECONDS" 'BEGIN {
  verdict = "%-30s %12s %12s %8s %8s %s\n"
  printf verdict, "figure", "backend", "yardstick", "ratio", "goal", "met"
  row("GET /api/tasks (1,000) req/s", bt, mt, bt / mt, 0.5)
  row("GET /api/runs (empty) req/s", br, mr, br / mr, 0.8)
  row("run log lines/s", rl, al, rl / al, 1.0)
  printf "%-30s %12s %12s %8s %8s %s\n", "idle CPU over " isec " s", idle " s", "-", "-", "<0.2 s", (idle < 0.2 ? "yes" : "no")
}
function row(name, a, b, r, goal) {
  printf "%-30s %12.0f %12.0f %8.2f %8s %s\n", name, a, b, r, ">=" goal, (r >= goal ? "yes" : "no")
}'

if [ "${BENCH_MICRO:-1}" = 1 ]; then
  echo
  echo "== in-process costs (bench-backend)"
  "$BIN/bench-backend" --benchmark_min_time=0.2 2>/dev/null
fi
