#!/usr/bin/env bash
# The ten-slot vocal chain (noise suppressor, pro tuner, equaliser with 6 Bells, opto compressor,
# de-esser, leveler, air, compressor-gate, reverb, limiter) against the same ten jobs done by
# Debian's free peers. Each module, as the catalog makes it, and each peer is timed on its own on
# the same synthetic vocal by compare.sh (alternating rounds; ms of processing per second of
# audio); the noise suppressor's peer, ffmpeg's afftdn, by ffmpeg's own user time less that of the
# same command with anull (which leaves the decoding), and the reverb's, zita-rev1 (a JACK program
# only), by jack_cpu.sh with 4096-frame periods less a do-nothing JACK client's share. The summary
# adds the fastest rounds of each side and gives their ratio, and each job's share.
# With --callgrind the instruction counts of the modules and of the LV2 / LADSPA peers follow, and
# ffmpeg's (its whole program with afftdn less with anull); zita-rev1 has none, so the instruction
# sums leave the reverb out on both sides.
#
# usage: chain.sh [--build DIR] [--seconds S] [--reps R] [--callgrind] [--no-jack]
#   --no-jack leaves zita-rev1 out of the peers' sum (and the reverb out of ours).
# Needs what compare.sh needs, plus ffmpeg, vlevel, swh/tap/calf/lsp/x42 plug-ins, jackd2 and
# zita-rev1 (xvfb-run for its window).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$here/../../build"
seconds=20
reps=5
callgrind=""
jack=1
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        --reps) reps="$2"; shift 2 ;;
        --callgrind) callgrind="--callgrind"; shift ;;
        --no-jack) jack=0; shift ;;
        -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
build="$(cd "$build" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The equaliser's six Bells and the LSP equaliser set the same (bells.sh).
carvo="$(bash "$here/bells.sh" 6 | sed -n 1p)"
lsp="$(bash "$here/bells.sh" 6 | sed -n 2p)"

# "o" rows are ours, "p" rows the peers; a trailing "x2" counts a mono peer twice (stereo).
rows=(
    "o MURLE|module MURLE"
    "o INTONA PRO|module INTONAPRO"
    "o CARVO 6 Bells|$carvo"
    "o EMBRA|module EMBRA"
    "o LISSO|module LISSO"
    "o LEVRA|module LEVRA"
    "o NIMBRA|module NIMBRA"
    "o DENSO|module DENSO"
    "o NEBRA|module NEBRA"
    "o CAPRO|module CAPRO"
    "p x42 fat1|lv2 http://gareus.org/oss/lv2/fat1"
    "p LSP Para EQ x16, 6 Bells|$lsp"
    "p Calf Compressor|lv2 http://calf.sourceforge.net/plugins/Compressor"
    "p TAP TubeWarmth x2|ladspa /usr/lib/ladspa/tap_tubewarmth.so tap_tubewarmth"
    "p Calf Deesser|lv2 http://calf.sourceforge.net/plugins/Deesser"
    "p VLevel|ladspa /usr/lib/ladspa/vlevel-ladspa.so vlevel_stereo"
    "p x42 fil4|lv2 http://gareus.org/oss/lv2/fil4#stereo LSsec=0 sec1=0 sec2=0 sec3=0 sec4=1 freq4=4200 gain4=2.4 HSsec=1 HSfreq=9000 HSgain=6"
    "p LSP Dynamic Processor|lv2 http://lsp-plug.in/plugins/lv2/dyna_processor_stereo pe0=1 tl0=0.1259 gl0=0.1259 pe1=1 tl1=0.00251 gl1=0.000251 hlr=4 shpm=1 shpf=120"
    "p x42 dpl, true peak|lv2 http://gareus.org/oss/lv2/dpl#stereo truepeak=1"
)
if [ "$jack" = 0 ]; then
    kept=()
    for row in "${rows[@]}"; do [ "$row" = "o NEBRA|module NEBRA" ] || kept+=("$row"); done
    rows=("${kept[@]}")
fi

bash "$here/compare.sh" --build "$build" --seconds "$seconds" --reps "$reps" $callgrind "${rows[@]}" | tee "$work/compare.txt"

# The peers with clocks of their own, the same number of rounds on the same vocal.
export HOME="$work/home"
mkdir -p "$HOME/Documents/QUINTAR"
"$build/vyr_module_time" --write-vocal "$work/vocal.wav" "$seconds"
utime() { ffmpeg -hide_banner -nostats -threads 1 -filter_threads 1 -benchmark -i "$work/vocal.wav" -af "$1" -f null - 2>&1 \
    | sed -nE 's/.*utime=([0-9.]+)s.*/\1/p'; }
jackMs() { bash "$here/jack_cpu.sh" --seconds "$seconds" --period 4096 "$@" 2>/dev/null | sed -nE 's/.* ([0-9.]+) ms per second of audio.*/\1/p'; }
: > "$work/own.txt"
for ((r = 1; r <= reps; ++r)); do
    a=$(utime afftdn); n=$(utime anull)
    echo "p ffmpeg afftdn|$(awk -v a="$a" -v n="$n" -v s="$seconds" 'BEGIN { printf "%.2f", 1000 * (a - n) / s }')" >> "$work/own.txt"
    if [ "$jack" = 1 ]; then
        z=$(jackMs --display zita-rev1); l=$(jackMs jack_latent_client)
        echo "p zita-rev1 (JACK, less an idle client)|$(awk -v z="$z" -v l="$l" 'BEGIN { printf "%.2f", z - l }')" >> "$work/own.txt"
    fi
done
echo "peers timed by their own clocks, fastest and median of $reps rounds (ms per second of audio):"
awk -F'|' '
    { if (! ($1 in n)) order[++rows] = $1; v[$1, ++n[$1]] = $2 + 0 }
    END {
        for (i = 1; i <= rows; ++i) {
            k = order[i]; m = n[k]
            for (a = 1; a <= m; ++a) for (b = a + 1; b <= m; ++b)
                if (v[k, b] < v[k, a]) { t = v[k, a]; v[k, a] = v[k, b]; v[k, b] = t }
            med = (m % 2) ? v[k, (m + 1) / 2] : 0.5 * (v[k, m / 2] + v[k, m / 2 + 1])
            printf "  %-48s %8.2f %8.2f\n", k, v[k, 1], med
        }
    }' "$work/own.txt" | tee -a "$work/compare.txt"

if [ -n "$callgrind" ]; then
    # ffmpeg's whole program under callgrind, with afftdn less with anull, on 10 s of the vocal.
    "$build/vyr_module_time" --write-vocal "$work/short.wav" 10
    ffCount() { valgrind --tool=callgrind --callgrind-out-file="$work/ff.out" ffmpeg -hide_banner -nostats -threads 1 \
        -filter_threads 1 -i "$work/short.wav" -af "$1" -f null - > /dev/null 2>&1
        grep -E '^summary:|^totals:' "$work/ff.out" | head -1 | awk '{ print $2 }'; }
    echo "  p ffmpeg afftdn: $(( ($(ffCount afftdn) - $(ffCount anull)) / 10 ))" | tee -a "$work/compare.txt"
    echo "instructions per second of audio, sums (zita-rev1 has no count; the reverb is left out of ours to match):"
    awk '/^instructions per second/ { on = 1; next } on && /^  [op] .*: [0-9]+$/ {
            side = $1; n = $NF; label = $0; sub(/: [0-9]+$/, "", label)
            if (label ~ / NEBRA$/) next
            sum[side] += (label ~ / x2$/ ? 2 : 1) * n
        }
        END { printf "  ours  %8.1f M\n  peers %8.1f M\n", sum["o"] / 1e6, sum["p"] / 1e6
              if (sum["p"] > 0) printf "  ratio %8.2f\n", sum["o"] / sum["p"] }' "$work/compare.txt"
fi

echo "the chain, sums of the fastest and of the median rounds (ms per second of audio):"
awk '
    /^  [op] / && NF >= 4 && $(NF) ~ /^[0-9.]+$/ && $(NF - 1) ~ /^[0-9.]+$/ {
        side = $1; label = $2; for (i = 3; i <= NF - 2; ++i) label = label " " $i
        times = (label ~ / x2$/) ? 2 : 1
        fast[side] += times * $(NF - 1); med[side] += times * $NF
        order[++n] = side "|" label; share[side "|" label] = times * $(NF - 1)
    }
    END {
        printf "  ours  %8.2f %8.2f\n  peers %8.2f %8.2f\n", fast["o"], med["o"], fast["p"], med["p"]
        if (fast["p"] > 0 && med["p"] > 0)
            printf "  ratio %8.2f %8.2f\n", fast["o"] / fast["p"], med["o"] / med["p"]
        print "shares of each side'\''s fastest sum:"
        for (i = 1; i <= n; ++i) {
            split(order[i], f, "|")
            printf "  %s %-46s %5.1f %%\n", f[1], f[2], 100 * share[order[i]] / fast[f[1]]
        }
    }' "$work/compare.txt"
