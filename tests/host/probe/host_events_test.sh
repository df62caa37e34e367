#!/usr/bin/env bash
# The built host (probe build) with a helper beside it, in a display session:
# the page must receive the sample stream and `helper-devices` events.
#   host_events_test.sh <probe host> <helper>
# Run under tests/support/xsession.sh.
set -euo pipefail
probe_host=$1 helper=$2
. "$(dirname "$0")/../../support/checks.sh"
. "$(dirname "$0")/../../support/host_session.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/host-events.XXXXXX")
host_pid=
cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null || true
  [ -n "$host_pid" ] && wait "$host_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The host finds its helper beside its own executable.
start_host "$probe_host" "$helper" "$work"

# The probe reports once a second; wait (generously) for enough events.
ok=0
deadline=$((SECONDS + 90))
while [ $SECONDS -lt $deadline ]; do
  if line=$(grep -a 'PROBE ' "$work/host.err" | tail -n 1) && [ -n "$line" ]; then
    events=$(sed -n 's/.* events=\([0-9]*\).*/\1/p' <<< "$line")
    devices=$(sed -n 's/.* devices=\([0-9]*\).*/\1/p' <<< "$line")
    if [ "${events:-0}" -ge 20 ] && [ "${devices:-0}" -ge 1 ]; then ok=1; break; fi
  fi
  kill -0 "$host_pid" 2>/dev/null || break
  sleep 0.2
done
if [ $ok != 1 ]; then
  echo "host_events_test: the page did not receive both kinds of events" >&2
  cat "$work/host.err" >&2
  exit 1
fi
echo "page received: $line"
# The probe asked for a device list; it holds the simulated helper's input device.
grep -aq 'last=[1-9]' <<< "$line" || { echo "device list was empty: $line" >&2; exit 1; }
if grep -aq 'could not spawn\|not found in any known location' "$work/host.err"; then
  cat "$work/host.err" >&2
  exit 1
fi

# Recovery: a helper killed with SIGKILL is started again and events flow on;
# a helper binary renamed away is looked for again until it is back.
helper_child() { pgrep -P "$host_pid" -f sonvane | head -n 1; }
events_now() { grep -a 'PROBE ' "$work/host.err" | tail -n 1 | sed -n 's/.* events=\([0-9]*\).*/\1/p'; }
first=$(helper_child)
[ -n "$first" ] || { echo "no helper child of the host" >&2; exit 1; }
kill -9 "$first"
restarted() { local p; p=$(helper_child); [ -n "$p" ] && [ "$p" != "$first" ]; }
wait_for 30 restarted || { echo "the helper was not restarted" >&2; cat "$work/host.err" >&2; exit 1; }
grep -aq '\[helper\] helper ended after' "$work/host.err" || { echo "no restart line" >&2; exit 1; }
base=$(events_now)
more_events() { [ "$(events_now)" -ge $((base + 10)) ]; }
wait_for 60 more_events || { echo "no events after the restart" >&2; cat "$work/host.err" >&2; exit 1; }
echo "restarted helper: events $base -> $(events_now)"

mv "$work/bin/sonvane" "$work/bin/sonvane.away"
second=$(helper_child)
kill -9 "$second"
missing() { grep -aq 'not found in any known location' "$work/host.err"; }
wait_for 30 missing || { echo "a missing helper was not reported" >&2; exit 1; }
mv "$work/bin/sonvane.away" "$work/bin/sonvane"
back() { local p; p=$(helper_child); [ -n "$p" ] && [ "$p" != "$second" ]; }
wait_for 60 back || { echo "the helper did not come back" >&2; cat "$work/host.err" >&2; exit 1; }
echo "helper found again after it was missing"
