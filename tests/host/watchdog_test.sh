#!/usr/bin/env bash
# The page's watchdog in the real window: the watchdog build of the host
# (probe/watchdog_probe.js) with the echoing stand-in helper. After POWER ON
# and System, the page blocks its main thread for good. The host must end the
# web process and load the page again, which powers on by itself with System
# chosen and says that it was restarted; the window goes on answering.
#   watchdog_test.sh <probe host> <stand-in helper>
# Run under tests/support/xsession.sh inside tests/support/pulse_session.sh.
set -uo pipefail
probe_host=$(readlink -f "$1") standin=$(readlink -f "$2")
. "$(dirname "$0")/../support/host_session.sh"
. "$(dirname "$0")/../support/probe_page.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/watchdog.XXXXXX")
host_pid=
cleanup() {
  end_host
  rm -rf "$work"
}
trap cleanup EXIT

RESTARTED='The display stopped responding and was restarted; the loudness measured before is lost.'

HELPER_STANDIN=echo start_host "$probe_host" "$standin" "$work"
probe_reports "$work/host.err" WATCH
page_up "$work/host.err"

# On a busy machine making the audio context can itself hold the page past
# the limit; the page then comes back asking for POWER ON, and the test
# powers it on again until it blocks on purpose.
blocked() { grep -aq 'WATCH-BLOCKING' "$work/host.err"; }
drive() { blocked || { click_to powered true power 1; click_to route system system; false; }; }
check "powered on with System chosen, the page blocks its main thread" wait_for 120 drive
web=$(web_process)
back() { is recovered hung && is powered true; }
check "the host finds the page stuck and loads it again" wait_for 60 is recovered hung
check "the page comes back powered on" wait_for 60 back
check "with System chosen" wait_for 10 is route system
check "and says it was restarted" wait_for 10 is hint "$RESTARTED"
check "the stuck web process is gone" bash -c "! kill -0 ${web:-0} 2>/dev/null || ! grep -q WebKitWebProcess /proc/${web:-0}/cmdline 2>/dev/null"
# The new page answers the heartbeat: it is not restarted again, however many
# beats pass (8 is more than the host waits for a silent page, 5 s).
load=$(field load)
settled() { ! is load "$load" || [ "$(field beats)" -ge 8 ]; }
check "the new page is not restarted again" eval 'wait_for 60 settled && is load "$load"'
check "the host is still running" kill -0 "$host_pid"

if [ "$fails" != 0 ]; then
  echo "# host's standard error:"
  grep -av 'WATCH {' "$work/host.err" | head -n 100
  echo "# last report: $(report)"
fi
finish
