#!/usr/bin/env bash
# Compares VYR-INTONA PRO with Debian's x42-autotune LV2 plugin on one input file:
# vyr_tuner_wav writes the synthetic sung vowel and times our tuner on it; a small lilv host
# times the LV2 plugin on the same file, both in 512-frame blocks at 48 kHz.
# Needs: apt-get install x42-plugins liblilv-dev; a build dir with vyr_tuner_wav built.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../../build}"
seconds="${2:-60}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/time_lv2_tuner" "$here/time_lv2_tuner.c" $(pkg-config --cflags --libs lilv-0) -lm
"$build/vyr_tuner_wav" "$work/vowel.wav" "$seconds"
"$work/time_lv2_tuner" "$work/vowel.wav"
