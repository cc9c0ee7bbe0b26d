#!/usr/bin/env bash
# The headless server: announces its address, refuses a taken port, ends cleanly on a signal.
set -euo pipefail
BIN=$1
ROOT=$(mktemp -d)
trap 'kill $PID 2>/dev/null || true; rm -rf "$ROOT"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$BIN" --help | grep -q -- '--port' || fail "--help does not describe --port"
"$BIN" --port nope >/dev/null 2>&1 && fail "a bad port was accepted"

"$BIN" --root "$ROOT" --port 0 >"$ROOT/out" 2>"$ROOT/err" &
PID=$!
for _ in $(seq 100); do grep -q listening "$ROOT/out" && break; sleep 0.1; done
LINE=$(head -n 1 "$ROOT/out")
[[ $LINE =~ ^listening\ on\ http://127\.0\.0\.1:([0-9]+)$ ]] || fail "unexpected first line: $LINE"
PORT=${BASH_REMATCH[1]}
curl -fsS "http://127.0.0.1:$PORT/api/tasks" | grep -q '"ok":true' || fail "the API does not answer"
[ -f "$ROOT/config/permissions.json" ] || fail "the root was not used"

set +e
"$BIN" --root "$ROOT" --port "$PORT" >/dev/null 2>"$ROOT/err2"
CODE=$?
set -e
[ "$CODE" = 1 ] || fail "a taken port exited with $CODE"
[ "$(wc -l <"$ROOT/err2")" = 1 ] || fail "the port error is not one line: $(cat "$ROOT/err2")"
grep -q "cannot listen on 127.0.0.1:$PORT" "$ROOT/err2" || fail "unclear port error: $(cat "$ROOT/err2")"

kill -TERM $PID
wait $PID
CODE=$?
[ "$CODE" = 0 ] || fail "SIGTERM ended with $CODE"
echo ok
