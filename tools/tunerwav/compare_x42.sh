#!/usr/bin/env bash
# Compares VYR-INTONA PRO with Debian's x42-autotune LV2 plugin on one input file:
# vyr_tuner_wav writes the synthetic sung vowel and times our tuner on it; the peer tool's small
# LV2 host (tools/peertime/peertime.c) times the LV2 plugin on the same file, both in 512-frame
# blocks at 48 kHz, both at the priority this script runs at. The two alternate for REPS rounds, so load on the machine hits
# both alike; the summary gives the fastest and the median round per row.
# With --callgrind it also counts instructions per second of audio under valgrind (only those
# executed inside processBlock / the plug-in's run), which does not depend on the machine's load.
#
# usage: compare_x42.sh [BUILD_DIR] [SECONDS] [REPS] [--callgrind]
# Needs: apt-get install x42-plugins liblilv-dev ladspa-sdk (and valgrind for --callgrind); vyr_tuner_wav built.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../../build}"
seconds="${2:-60}"
reps="${3:-5}"
callgrind="${4:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/peertime" "$here/../peertime/peertime.c" $(pkg-config --cflags --libs lilv-0) -ldl -lm

: > "$work/rounds.txt"
for ((r = 1; r <= reps; ++r)); do
    "$build/vyr_tuner_wav" "$work/vowel.wav" "$seconds" \
        | sed -E 's/^VYR-INTONA PRO (.*[^ ]) +([0-9.]+) ms per second of audio$/\1|\2/' >> "$work/rounds.txt"
    "$work/peertime" lv2 http://gareus.org/oss/lv2/fat1 "$work/vowel.wav" \
        | sed -E 's/^.* ([0-9.]+) ms per second of audio.*$/x42-autotune (default settings)|\1/' >> "$work/rounds.txt"
done

echo "ms of processing per second of audio, $reps alternating rounds of $seconds s (48 kHz, 512-frame blocks):"
awk -F'|' '
    { sub (/ +$/, "", $1); if (! ($1 in n)) order[++rows] = $1; v[$1, ++n[$1]] = $2 + 0 }
    END {
        printf "  %-34s %8s %8s\n", "", "fastest", "median"
        for (i = 1; i <= rows; ++i) {
            k = order[i]; m = n[k]
            for (a = 1; a <= m; ++a) for (b = a + 1; b <= m; ++b)
                if (v[k, b] < v[k, a]) { t = v[k, a]; v[k, a] = v[k, b]; v[k, b] = t }
            med = (m % 2) ? v[k, (m + 1) / 2] : 0.5 * (v[k, m / 2] + v[k, m / 2 + 1])
            printf "  %-34s %8.2f %8.2f\n", k, v[k, 1], med
        }
    }' "$work/rounds.txt"

if [ "$callgrind" = "--callgrind" ]; then
    cgSeconds=10
    echo "instructions per second of audio (callgrind, $cgSeconds s of the same signal):"
    count() { grep -E '^summary:|^totals:' "$1" | head -1 | awk '{ print $2 }'; }
    for setting in "live 0" "live 1" "live 2" "studio 0" "studio 1" "studio 2" "throat 1"; do
        valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
            --toggle-collect='mod_intonapro::VyrIntonaAudioProcessor::processBlock*' \
            "$build/vyr_tuner_wav" "$work/short.wav" "$cgSeconds" --only $setting > /dev/null 2>&1
        echo "  VYR-INTONA PRO $setting: $(( $(count "$work/cg.out") / cgSeconds ))"
    done
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" --toggle-collect=runBlock \
        "$work/peertime" lv2 http://gareus.org/oss/lv2/fat1 "$work/short.wav" > /dev/null 2>&1
    echo "  x42-autotune: $(( $(count "$work/cg.out") / cgSeconds ))"
fi
