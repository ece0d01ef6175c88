#!/usr/bin/env bash
# The standalone program on a real JACK server (dummy backend, 48 kHz, 256 frames, a private server
# name): with an empty chain its outputs equal its inputs after the graph's fixed delay; with
# VYR-INTONA PRO (mix 0) in the chain the outputs come that tuner's latency later; the device choice
# is still in the settings file after a run; and with JACK chosen but no server it starts, stays up
# and stops. No server or program is left running, also when a step fails.
set -u
app="$1"
probe="$2"
work=$(mktemp -d)
server="vyr-test-$$"
jackPid=""
runner=""
cleanup() {
    [ -n "$runner" ] && pkill -TERM -f -- "^$app" 2>/dev/null
    [ -n "$jackPid" ] && kill -TERM "$jackPid" 2>/dev/null && wait "$jackPid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; [ -f "$work/app.log" ] && tail -20 "$work/app.log"; exit 1; }

export HOME="$work/home"
export JACK_DEFAULT_SERVER="$server"
export JACK_NO_AUDIO_RESERVATION=1
mkdir -p "$HOME/Documents/QUINTAR" "$HOME/.config"
printf 'http://127.0.0.1:9' > "$HOME/Documents/QUINTAR/server_url.txt"
settings="$HOME/.config/VYR-RACK.settings"

startApp() {
    xvfb-run -a -s "-screen 0 1600x1000x24" "$app" > "$work/app.log" 2>&1 &
    runner=$!
}

stopApp() {
    local pid
    pid=$(pgrep -n -f -- "^$app" || true)
    [ -n "$pid" ] || fail "the standalone program did not stay up"
    kill -TERM "$pid"
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; fail "the standalone program did not stop within 10 s"; }
    wait "$runner"
    local status=$?
    runner=""
    [ "$status" -eq 0 ] || [ "$status" -eq 143 ] || fail "the standalone program ended with status $status"
}

# One run: settings for the chain ($1: empty or tuner), start, measure, stop. Prints "lag nullL nullR latency".
measureChain() {
    local latency
    latency=$("$probe" settings "$settings" $1 | sed -n 's/^latency //p')
    [ -n "$latency" ] || fail "could not write the settings file"
    startApp
    "$probe" measure 3 > "$work/measure.txt" || { cat "$work/measure.txt"; fail "no measurement with the $1 chain"; }
    stopApp
    grep -q 'deviceType="JACK"' "$settings" || fail "the device choice was not kept in the settings file"
    read -r _ lagL lagR < <(grep '^lag' "$work/measure.txt")
    read -r _ nullL nullR < <(grep '^null' "$work/measure.txt")
    [ "$lagL" = "$lagR" ] || fail "left and right lags differ ($lagL, $lagR) with the $1 chain"
    echo "$lagL $nullL $nullR $latency"
}

command -v jackd >/dev/null || fail "jackd is not installed (scripts/setup.sh installs jackd2)"
jackd --no-realtime -n "$server" -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
jackPid=$!
for _ in $(seq 1 50); do
    [ -e "/dev/shm/jack-$(id -u)" ] || [ -n "$(ls /dev/shm 2>/dev/null | grep -F "jack_$server" )" ] && break
    sleep 0.1
done
sleep 1
kill -0 "$jackPid" 2>/dev/null || { cat "$work/jackd.log"; fail "the JACK server did not start"; }

read -r emptyLag emptyNullL emptyNullR _ < <(measureChain empty)
echo "empty chain: lag $emptyLag samples, null $emptyNullL / $emptyNullR dB"
awk -v a="$emptyNullL" -v b="$emptyNullR" 'BEGIN { exit !(a < -100 && b < -100) }' \
    || fail "with an empty chain the output is not the input ($emptyNullL / $emptyNullR dB left after the lag)"

read -r tunerLag tunerNullL tunerNullR tunerLatency < <(measureChain tuner)
echo "tuner chain: lag $tunerLag samples (latency $tunerLatency), null $tunerNullL / $tunerNullR dB"
[ "$tunerLatency" -gt 0 ] || fail "the tuner reports no latency"
[ $((tunerLag - emptyLag)) -eq "$tunerLatency" ] \
    || fail "the tuner chain is $((tunerLag - emptyLag)) samples later than the empty chain, its latency is $tunerLatency"
awk -v a="$tunerNullL" -v b="$tunerNullR" 'BEGIN { exit !(a < -100 && b < -100) }' \
    || fail "the tuner at mix 0 does not pass its input ($tunerNullL / $tunerNullR dB left)"

# JACK chosen, no server: the program starts, stays up and stops.
kill -TERM "$jackPid"; wait "$jackPid" 2>/dev/null; jackPid=""
"$probe" settings "$settings" > /dev/null || fail "could not write the settings file"
startApp
sleep 4
stopApp
echo "standalone on JACK: passes audio, adds the chain's latency, keeps its device, survives a missing server"
