#!/usr/bin/env bash
# Times our modules and their peer plug-ins side by side on one input: vyr_module_time writes the
# synthetic vocal and times a module of the catalog on it; peertime (a small LV2 / LADSPA host)
# times a peer on the same file. Both run in 512-frame blocks at 48 kHz at the priority this script
# runs at, and the rows alternate for REPS rounds so load on the machine hits all alike; the summary
# gives the fastest and the median round per row, in ms of processing per second of audio.
# With --callgrind it also counts instructions per second of audio under valgrind (only those
# inside processBlock / the plug-in's run()), which do not depend on the machine's load.
#
# usage: compare.sh [--build DIR] [--seconds S] [--reps R] [--loud] [--callgrind] ROW...
#   ROW is one quoted argument, optionally "LABEL|" then one of
#     module TYPE [PARAM_ID=PLAIN_VALUE ...]          (a module as the rack's catalog makes it)
#     lv2 PLUGIN_URI [SYMBOL=VALUE ...]               (control ports by symbol: lv2info URI)
#     ladspa LIBRARY.so LABEL [PORT_NAME|INDEX=VALUE ...]  (analyseplugin LIBRARY.so)
#   e.g. compare.sh --seconds 20 "air|module NIMBRA air=6" "fil4|lv2 http://gareus.org/oss/lv2/fil4#stereo"
# Needs: apt-get install liblilv-dev ladspa-sdk (valgrind for --callgrind), the peers' packages, and
# vyr_module_time built (cmake --build build --target vyr_module_time).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$here/../../build"
seconds=30
reps=5
loud=""
callgrind=0
rows=()
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        --reps) reps="$2"; shift 2 ;;
        --loud) loud="--loud"; shift ;;
        --callgrind) callgrind=1; shift ;;
        -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
        *) rows+=("$1"); shift ;;
    esac
done
[ ${#rows[@]} -gt 0 ] || { sed -n '2,20p' "$0"; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/peertime" "$here/peertime.c" $(pkg-config --cflags --libs lilv-0) -ldl -lm
# A HOME of its own: modules read and write their settings files under Documents.
export HOME="$work/home"
mkdir -p "$HOME/Documents/QUINTAR"
echo "http://127.0.0.1:9" > "$HOME/Documents/QUINTAR/server_url.txt"
"$build/vyr_module_time" --write-vocal "$work/vocal.wav" "$seconds" $loud

# Runs row $1 on file $2, optionally under a command prefix ($3...).
runRow() {
    local row="$1" wav="$2"; shift 2
    local spec="${row#*|}"
    [ "$spec" = "$row" ] || true
    read -r -a words <<< "$spec"
    case "${words[0]}" in
        module) "$@" "$build/vyr_module_time" "${words[1]}" "$wav" "${words[@]:2}" ;;
        lv2) "$@" "$work/peertime" lv2 "${words[1]}" "$wav" "${words[@]:2}" ;;
        ladspa) "$@" "$work/peertime" ladspa "${words[1]}" "${words[2]}" "$wav" "${words[@]:3}" ;;
        *) echo "unknown row kind: ${words[0]}" >&2; return 2 ;;
    esac
}

labelOf() { if [[ "$1" == *"|"* ]]; then echo "${1%%|*}"; else echo "$1"; fi; }

: > "$work/rounds.txt"
for ((r = 1; r <= reps; ++r)); do
    for row in "${rows[@]}"; do
        ms=$(runRow "$row" "$work/vocal.wav" | sed -nE 's/.* ([0-9.]+) ms per second of audio.*/\1/p')
        [ -n "$ms" ] || { echo "row failed: $row" >&2; exit 1; }
        echo "$(labelOf "$row")|$ms" >> "$work/rounds.txt"
    done
done

echo "ms of processing per second of audio, $reps alternating rounds of $seconds s (48 kHz, 512-frame blocks):"
awk -F'|' '
    { if (! ($1 in n)) order[++rows] = $1; v[$1, ++n[$1]] = $2 + 0 }
    END {
        printf "  %-48s %8s %8s\n", "", "fastest", "median"
        for (i = 1; i <= rows; ++i) {
            k = order[i]; m = n[k]
            for (a = 1; a <= m; ++a) for (b = a + 1; b <= m; ++b)
                if (v[k, b] < v[k, a]) { t = v[k, a]; v[k, a] = v[k, b]; v[k, b] = t }
            med = (m % 2) ? v[k, (m + 1) / 2] : 0.5 * (v[k, m / 2] + v[k, m / 2 + 1])
            printf "  %-48s %8.2f %8.2f\n", k, v[k, 1], med
        }
    }' "$work/rounds.txt"
echo "levels and latency of the last round:"
for row in "${rows[@]}"; do echo "  $(labelOf "$row"): $(runRow "$row" "$work/vocal.wav" | sed -nE 's/.*\((.*)\)$/\1/p')"; done

if [ "$callgrind" = 1 ]; then
    cgSeconds=10
    "$build/vyr_module_time" --write-vocal "$work/short.wav" "$cgSeconds" $loud
    echo "instructions per second of audio (callgrind, $cgSeconds s of the same signal):"
    count() { grep -E '^summary:|^totals:' "$1" | head -1 | awk '{ print $2 }'; }
    for row in "${rows[@]}"; do
        spec="${row#*|}"
        toggle="runBlock"
        [ "${spec%% *}" = "module" ] && toggle="*runModuleBlock*"
        runRow "$row" "$work/short.wav" valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
            --toggle-collect="$toggle" > /dev/null 2>&1
        echo "  $(labelOf "$row"): $(( $(count "$work/cg.out") / cgSeconds ))"
    done
fi
