#!/usr/bin/env bash
# Prints two compare.sh rows that set the same COUNT Bells: VYR-CARVO's, then LSP's Parametric
# Equalizer (x16 up to 16 Bells, else x32) in its IIR mode. The Bells are spread evenly in octaves
# from 40 Hz to 16 kHz, Q 1.4, alternately +3 and -2.5 dB.
#   e.g. compare.sh "CARVO|$(bells.sh 24 | sed -n 1p)" "LSP|$(bells.sh 24 | sed -n 2p)"
set -euo pipefail
count="${1:?usage: bells.sh COUNT (1..32)}"
[ "$count" -ge 1 ] && [ "$count" -le 32 ] || { echo "COUNT is 1..32" >&2; exit 2; }
[ "$count" -gt 24 ] && echo "note: VYR-CARVO has 24 bands; only the first 24 Bells are set" >&2
size=$([ "$count" -le 16 ] && echo 16 || echo 32)
awk -v n="$count" -v size="$size" 'BEGIN {
    ours = "module CARVO"; lsp = "lv2 http://lsp-plug.in/plugins/lv2/para_equalizer_x" size "_stereo mode=0"
    for (b = 0; b < n; ++b) {
        f = sprintf ("%.2f", n > 1 ? 40 * (16000 / 40) ^ (b / (n - 1)) : 1000)
        g = b % 2 == 0 ? 3 : -2.5
        if (b < 24)
            ours = ours sprintf (" b%d_on=1 b%d_freq=%s b%d_q=1.4 b%d_gain=%s", b + 1, b + 1, f, b + 1, b + 1, g)
        lsp = lsp sprintf (" ft_%d=1 f_%d=%s q_%d=1.4 g_%d=%.5f", b, b, f, b, b, 10 ^ (g / 20))
    }
    print ours; print lsp
}'
