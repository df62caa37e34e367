#!/usr/bin/env bash
# A capture that stalls, in the real window with the real helper and a
# private sound server:
#  - the sound server is stopped (SIGSTOP): no samples come and the host sees
#    the stall within 2 s; after SIGCONT capture comes back by itself;
#  - the helper is stopped (SIGSTOP): the stall is seen, and as it answers
#    nothing the host starts a new one after 5 s; capture comes back.
#   stalled_capture_test.sh <capture probe host> <helper>
# Run under tests/support/xsession.sh inside tests/support/pulse_session.sh.
set -uo pipefail
probe_host=$(readlink -f "$1") helper=$(readlink -f "$2")
. "$(dirname "$0")/../support/host_session.sh"
. "$(dirname "$0")/../support/probe_page.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/stalled-capture.XXXXXX")
host_pid= server=
cleanup() {
  [ -n "$server" ] && kill -CONT "$server" 2>/dev/null
  if [ -n "$host_pid" ]; then
    for p in $(pgrep -P "$host_pid" -x sonvane); do kill -CONT "$p" 2>/dev/null; done
    end_host
  fi
  rm -rf "$work"
}
trap cleanup EXIT

SYSTEM_TEXT='SYSTEM - analyzing the audio this computer is playing.'

start_host "$probe_host" "$helper" "$work"
probe_reports "$work/host.err" CAPTURE
page_up "$work/host.err"
within() { awk -v t="$1" -v m="$2" 'BEGIN { exit !(t <= m) }'; }

check "powered on" power_on
check "System chosen" wait_for 20 click_to route system system
flowing() { is flow true && says "$SYSTEM_TEXT"; }
check "samples flow" wait_for 30 flowing

# The probe page reports through the helper's input, so while the helper is
# held up its reports stop too: the host's own lines tell when the stall was
# seen, and the page's reports resume once a helper runs again.
stall_seen() { [ "$(grep -ac 'no samples for 1.5 s from the system route' "$work/host.err")" -gt "$1" ]; }

# --- the sound server stops ---------------------------------------------------
server=$(cat "$PULSE_SESSION_TMP/daemon.pid")
seen=$(grep -ac 'no samples for 1.5 s' "$work/host.err")
kill -STOP "$server"
t0=$(now)
check "server stopped: the stall is seen" wait_for 20 stall_seen "$seen"
took=$(elapsed "$t0")
echo "# stall seen after ${took} s"
check "server stopped: seen within 2.5 s" within "$took" 2.5
sleep 8
kill -CONT "$server"
server=
check "server going again: samples flow and the hint is System's" wait_for 40 flowing

# --- the helper stops -------------------------------------------------------
helper_pid=$(helper_process)
seen=$(grep -ac 'no samples for 1.5 s' "$work/host.err")
dead=$(grep -ac 'helper has answered nothing for 5 s' "$work/host.err")
kill -STOP "$helper_pid"
t0=$(now)
check "helper stopped: the stall is seen" wait_for 20 stall_seen "$seen"
check "helper stopped: a new helper runs" wait_for 30 new_helper "$helper_pid"
echo "# new helper after $(elapsed "$t0") s"
check "helper stopped: taken as dead" [ "$(grep -ac 'helper has answered nothing for 5 s' "$work/host.err")" -gt "$dead" ]
check "new helper: samples flow and the hint is System's" wait_for 40 flowing
check "the host is still running" kill -0 "$host_pid"
if [ "$fails" != 0 ]; then
  echo "# host's standard error:"
  grep -avE 'CAPTURE \{' "$work/host.err" | tail -n 60
fi
finish
