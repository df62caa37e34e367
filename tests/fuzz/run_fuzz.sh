#!/usr/bin/env bash
# run_fuzz.sh <target> <seed corpus> <seconds>: runs one libFuzzer target for
# that long on a scratch copy of the seeds (the repository's corpus stays as
# it is); a crash, sanitizer report or timeout fails the test.
set -euo pipefail
target=$1 seeds=$2 seconds=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$seeds"/. "$work"/
cd "$work"
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -max_len=65536 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work"
