#!/usr/bin/env bash
# Benchmark of the capture helper: CPU use while capturing 48 kHz and 192 kHz
# stereo, and the delay from a played sample to its arrival on the helper's
# standard output. Runs against a private sound server.
#   bench/helper-capture.sh [--server pulse|pipewire|both] [build-dir] [seconds]
#     defaults: pulse, build, 20; pipewire is PipeWire's pulse server
# Goals: at most 1 % of one core at 48 kHz; p99 delay at most 30 ms.
set -euo pipefail
cd "$(dirname "$0")/.."
servers=pulse
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --server) servers=$2; shift 2 ;;
    -h|--help) sed -n '2,7p' "$0"; exit 0 ;;
    *) args+=("$1"); shift ;;
  esac
done
[ "$servers" = both ] && servers="pulse pipewire"
for s in $servers; do
  case $s in pulse|pipewire) ;; *) echo "unknown server $s (pulse, pipewire or both)" >&2; exit 2 ;; esac
done
build=${args[0]:-build}
seconds=${args[1]:-20}
helper="$build/helper/sonvane"
[ -x "$helper" ] || { echo "no $helper: build first (scripts/build.sh)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/helper-capture.XXXXXX")
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 -o "$work/probe" bench/helper-capture-probe.cpp $(pkg-config --cflags --libs libpulse-simple) -lpthread

echo "uptime: $(uptime)"
for server in $servers; do
  for rate in 48000 192000; do
    cat > "$work/rate.pa" <<PA
load-module module-null-sink sink_name=out format=float32le rate=$rate channels=2
set-default-sink out
PA
    echo "# $server, $rate Hz"
    "tests/support/${server}_session.sh" --pa "$work/rate.pa" -- "$work/probe" "$helper" "$rate" "$seconds"
  done
done
echo "uptime: $(uptime)"
