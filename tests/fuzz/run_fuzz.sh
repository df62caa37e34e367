#!/usr/bin/env bash
# run_fuzz.sh <target> <seed corpus> <seconds>: runs one libFuzzer target for
# that long on a scratch copy of the seeds (the repository's corpus stays as
# it is); a crash, sanitizer report or timeout fails the test. The scratch
# folder is removed afterwards, whatever the outcome; an artifact the target
# left (a crashing input) is printed as hex first, so that the log keeps it.
set -euo pipefail
target=$1 seeds=$2 seconds=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cp -r "$seeds"/. "$work/corpus"/
cd "$work"
# Not exec: the shell stays to run its trap. It forwards the test runner's
# signals to the target.
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -max_len=65536 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/corpus" &
child=$!
trap 'kill -TERM "$child" 2>/dev/null' TERM INT
set +e
wait "$child"
status=$?
# A signal interrupts the first wait; the target's own end is awaited too.
kill -0 "$child" 2>/dev/null && { wait "$child"; status=$?; }
set -e
for a in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
  [ -e "$a" ] || continue
  echo "artifact $(basename "$a"):"
  od -An -tx1 -v "$a" | head -n 64
done
exit "$status"
