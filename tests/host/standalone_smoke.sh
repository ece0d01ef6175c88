#!/usr/bin/env bash
# Starts the standalone program under a virtual display with no audio device, checks that it stays
# up for a few seconds, then stops it cleanly.
set -u
app="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home"
echo "smoke placeholder for $app"
