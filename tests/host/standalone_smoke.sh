#!/usr/bin/env bash
# Starts the standalone program under a virtual display with no audio device, checks that it stays
# up for a few seconds, then stops it.
set -u
app="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home"
# The rack window starts an update check: keep it on this machine (a closed local port).
mkdir -p "$home/Documents/QUINTAR"
printf 'http://127.0.0.1:9' > "$home/Documents/QUINTAR/server_url.txt"

xvfb-run -a -s "-screen 0 1600x1000x24" "$app" >"$home/out.log" 2>&1 &
runner=$!
sleep 5
pid=$(pgrep -n -f -- "^$app" || true)
if [ -z "$pid" ] || ! kill -0 "$pid" 2>/dev/null; then
    echo "the standalone program did not stay up"; cat "$home/out.log"; wait "$runner"; exit 1
fi

kill -TERM "$pid"
for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
done
if kill -0 "$pid" 2>/dev/null; then
    echo "the standalone program did not stop within 10 s"; kill -KILL "$pid"; exit 1
fi
wait "$runner"
status=$?
# 0 or the TERM signal's own status; a crash (SEGV, abort) fails.
if [ "$status" -ne 0 ] && [ "$status" -ne 143 ]; then
    echo "the standalone program ended with status $status"; cat "$home/out.log"; exit 1
fi
echo "standalone ran and stopped (status $status)"
