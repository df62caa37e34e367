#!/usr/bin/env bash
# A capture that stalls, in the real window with the real helper and a
# private sound server:
#  - the sound server is stopped (SIGSTOP): no samples come and the page says
#    so within 2 s (2.5 s here, for a loaded machine); the helper, which still
#    answers, is kept; after SIGCONT capture comes back by itself;
#  - the helper is stopped (SIGSTOP): the page says capture stalled, and as
#    the helper answers nothing the host starts a new one after 5 s (the page
#    says so too); capture comes back.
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
within() { [ -n "$1" ] && awk -v t="$1" -v m="$2" 'BEGIN { exit !(t <= m) }'; }

check "powered on" power_on
check "System chosen" wait_for 20 click_to route system system
flowing() { is flow true && says "$SYSTEM_TEXT"; }
check "samples flow" wait_for 30 flowing

# The page counts every change of its hint line and reports it at once; while
# the helper is held up the reports wait (they pass through its input), and
# the counts tell afterwards what the page showed meanwhile.
STALLED='Capture stalled: no samples are arriving.'
RESTARTING='Capture helper stopped: starting it again.'
shown_since() { [ "$(hint_count "$1")" -gt "$2" ]; }

# --- the sound server stops ---------------------------------------------------
server=$(cat "$PULSE_SESSION_TMP/daemon.pid")
helper_pid=$(helper_process)
stalls=$(hint_count "$STALLED")
kill -STOP "$server"
t0=$(now)
check "server stopped: the page says capture stalled" wait_for 20 shown_since "$STALLED" "$stalls"
# When the page showed it, by the page's clock (the report's own way through
# the helper and the host's log is not counted).
# Not shown since the stop reads as never.
took=$(awk -v a="$t0" -v b="$(hint_at "$STALLED")" 'BEGIN { printf "%.1f", (b / 1000 >= a ? b / 1000 - a : 1e9) }')
echo "# stall shown after ${took} s"
check "server stopped: shown within 2.5 s" within "$took" 2.5
# The outage lasts longer than the host gives a silent helper (5 s): this
# paces the fault; the helper goes on answering, so it must not be replaced.
sleep 8
check "server stopped: the helper, which still answers, is kept" [ "$(helper_process)" = "$helper_pid" ]
kill -CONT "$server"
server=
check "server going again: samples flow and the hint is System's" wait_for 40 flowing

# --- the helper stops -------------------------------------------------------
helper_pid=$(helper_process)
stalls=$(hint_count "$STALLED") restarts=$(hint_count "$RESTARTING") before=$(reports)
kill -STOP "$helper_pid"
t0=$(now)
check "helper stopped: a new helper runs" wait_for 30 new_helper "$helper_pid"
echo "# new helper after $(elapsed "$t0") s"
check "new helper: the page reports again" wait_for 30 reports_after "$before"
check "helper stopped: the page said capture stalled" wait_for 10 shown_since "$STALLED" "$stalls"
check "helper stopped: the page said the helper is started again" wait_for 10 shown_since "$RESTARTING" "$restarts"
check "new helper: samples flow and the hint is System's" wait_for 40 flowing
check "the host is still running" kill -0 "$host_pid"
if [ "$fails" != 0 ]; then
  echo "# host's standard error:"
  grep -avE 'CAPTURE(-HINTS)? \{' "$work/host.err" | tail -n 60
fi
finish
