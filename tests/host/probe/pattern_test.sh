#!/usr/bin/env bash
# The probe build of the host with the stand-in helper writing a known pattern
# in writes of odd sizes, at 48 and 192 kHz: every frame reaches the page's
# bridge whole, in order, (left, right), bit-exact, and none is lost; the
# stand-in's format lines every 2 s cut the page's stream exactly at the frame
# they name (the pattern starts again there).
#   pattern_test.sh <probe host> <stand-in helper>
# Run under tests/support/xsession.sh.
set -uo pipefail
probe_host=$(readlink -f "$1") standin=$(readlink -f "$2")
. "$(dirname "$0")/../../support/checks.sh"
. "$(dirname "$0")/../../support/host_session.sh"
seconds=6

run_rate() {  # rate
  local rate=$1 work host_pid line
  work=$(mktemp -d "${TMPDIR:-/tmp}/pattern.XXXXXX")
  HELPER_STANDIN=pattern HELPER_STANDIN_RATE=$rate HELPER_STANDIN_SECONDS=$seconds \
    start_host "$probe_host" "$standin" "$work"
  # Writing starts with the page's first report and lasts $seconds; the page
  # has everything once its count matches what was written.
  last() { grep -a 'PROBE t=' "$work/host.err" | tail -n1; }
  complete() {
    line=$(last)
    local values written
    values=$(sed -n 's/.* values=\([0-9]*\).*/\1/p' <<< "$line")
    written=$(sed -n 's/.* written=\([0-9]*\).*/\1/p' <<< "$line")
    [ -n "$values" ] && [ "${written:-0}" = $((rate * 2 * seconds)) ] && [ "$values" = "$written" ]
  }
  wait_for $((seconds + 60)) complete
  line=$(last)
  echo "$rate Hz: ${line#*PROBE }"
  check "$rate Hz: every frame written reached the page" complete
  pattern_ok() { grep -q " pat=$((rate * seconds)),0\b" <<< "$line"; }
  check "$rate Hz: all $((rate * seconds)) frames in order and bit-exact, none broken" pattern_ok
  cuts_seen() { grep -q " cuts=$((seconds / 2))\b" <<< "$line"; }
  check "$rate Hz: $((seconds / 2)) cuts, each before the frame it names" cuts_seen
  end_host
  rm -rf "$work"
}

run_rate 48000
run_rate 192000
finish
