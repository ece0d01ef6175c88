#!/usr/bin/env bash
# Times a peer that exists only as a JACK program (e.g. zita-rev1): a private JACK server with the
# dummy backend (48 kHz, 512-frame periods unless told otherwise, real time) runs the program with
# the dummy capture ports connected to its inputs, and the CPU time of its busiest thread (its JACK process thread; a GUI
# thread idles) is read from the kernel's schedstat before and after SECONDS of audio. Prints the same
# "... ms per second of audio" line as the other timers, so compare.sh's rounds can be set beside it.
# The dummy capture ports deliver silence: fine for peers whose cost does not depend on the signal
# (a feedback network without level-dependent branches), which is what this is for. The figure also
# holds the client's own JACK overhead per period (wake-up, port buffers), which an LV2 host has not.
#
# usage: jack_cpu.sh [--seconds S] [--period FRAMES] [--display] PROGRAM [ARGS...]
#   --period sets the server's period (512 by default); a long one (4096) makes the per-period JACK
#   overhead small next to the work, which a do-nothing client (jack_latent_client) measures.
#   --display runs the program under xvfb-run (programs with a window).
#   The program gets JACK_DEFAULT_SERVER set to the private server; its JACK ports are found by
#   their client name, the first one that appears besides "system".
#   e.g. jack_cpu.sh --seconds 20 --display zita-rev1
# Needs: jackd2 (the project's setup installs it), xvfb for --display, the peer's package.
set -euo pipefail
seconds=20
period=512
display=0
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift 2 ;;
        --period) period="$2"; shift 2 ;;
        --display) display=1; shift ;;
        -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
        *) break ;;
    esac
done
[ $# -gt 0 ] || { sed -n '2,19p' "$0"; exit 2; }

server="peertime-$$"
work=$(mktemp -d)
jackPid=""
programPid=""
pid=""
cleanup() {
    set +e
    if [ -n "$pid" ]; then kill -TERM "$pid" 2>/dev/null; fi
    if [ -n "$programPid" ]; then wait "$programPid" 2>/dev/null; fi
    if [ -n "$jackPid" ]; then kill -TERM "$jackPid" 2>/dev/null; wait "$jackPid" 2>/dev/null; fi
    rm -rf "$work"
}
trap cleanup EXIT
export JACK_DEFAULT_SERVER="$server"
export JACK_NO_AUDIO_RESERVATION=1

jackd -n "$server" -d dummy -r 48000 -p "$period" -C 2 -P 2 > "$work/jackd.log" 2>&1 &
jackPid=$!
for _ in $(seq 1 50); do jack_lsp > /dev/null 2>&1 && break; sleep 0.1; done
jack_lsp > /dev/null 2>&1 || { echo "no JACK server" >&2; cat "$work/jackd.log" >&2; exit 1; }

if [ "$display" = 1 ]; then
    xvfb-run -a "$@" > "$work/program.log" 2>&1 &
else
    "$@" > "$work/program.log" 2>&1 &
fi
programPid=$!

client=""
for _ in $(seq 1 100); do
    client=$(jack_lsp 2>/dev/null | grep -v '^system:' | head -1 | cut -d: -f1 || true)
    [ -n "$client" ] && break
    sleep 0.1
done
[ -n "$client" ] || { echo "the program made no JACK ports" >&2; cat "$work/program.log" >&2; exit 1; }
inputs=$(jack_lsp -p 2>/dev/null | awk -v c="$client:" 'index($0, c) == 1 { port = $0 } /properties:.*input/ && port != "" { print port; port = "" } /properties:.*output/ { port = "" }')
i=1
for port in $inputs; do
    jack_connect "system:capture_$i" "$port" 2>/dev/null || true
    i=$((i % 2 + 1))
done

# The program's process id (xvfb-run starts it as a child).
pid=$(pgrep -n -f -- "^$1" || true)
[ -n "$pid" ] || pid=$programPid
threadTimes() { for t in /proc/"$pid"/task/*; do echo "$(basename "$t") $(cut -d' ' -f1 "$t/schedstat")"; done; }

sleep 2 # settle
threadTimes > "$work/before.txt"
start=$(date +%s.%N)
sleep "$seconds"
threadTimes > "$work/after.txt"
end=$(date +%s.%N)

join "$work/before.txt" "$work/after.txt" | while read -r t b a; do echo "  thread $t $(cat /proc/"$pid"/task/"$t"/comm 2>/dev/null): $(( (a - b) / 1000 )) us" >&2; done
busiest=$(join "$work/before.txt" "$work/after.txt" | awk '{ d = $3 - $2; if (d > best) best = d } END { print best + 0 }')
awk -v ns="$busiest" -v s="$start" -v e="$end" -v c="$client" \
    -v p="$period" 'BEGIN { printf "%s (JACK, %d-frame periods) %.2f ms per second of audio (busiest thread, %.1f s)\n", c, p, ns / 1e6 / (e - s), e - s }'
