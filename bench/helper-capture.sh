#!/usr/bin/env bash
# Benchmark of the capture helper on PulseAudio: CPU use while capturing
# 48 kHz and 192 kHz stereo, and the delay from a played sample to its arrival
# on the helper's standard output. Runs against a private daemon.
#   bench/helper-capture.sh [build-dir] [seconds]     (defaults: build, 20)
# Goals: at most 1 % of one core at 48 kHz; p99 delay at most 30 ms.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-20}
helper="$build/helper/sonvane"
[ -x "$helper" ] || { echo "no $helper: build first (scripts/build.sh)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/helper-capture.XXXXXX")
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 -o "$work/probe" bench/helper-capture-probe.cpp $(pkg-config --cflags --libs libpulse-simple) -lpthread

for rate in 48000 192000; do
  cat > "$work/rate.pa" <<PA
load-module module-null-sink sink_name=out format=float32le rate=$rate channels=2
set-default-sink out
PA
  tests/support/pulse_session.sh --pa "$work/rate.pa" -- "$work/probe" "$helper" "$rate" "$seconds"
done
