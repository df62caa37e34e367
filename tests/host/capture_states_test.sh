#!/usr/bin/env bash
# Capture states as the user sees them in the real window: the capture-state
# probe build of the host (probe/capture_probe.js reports the hint line, the
# route and whether samples flow) with the real helper and a private sound
# server.
#  - Started while no sound server runs: the hint names the cause and the LIVE
#    dot stays dark; once a server starts, capture resumes by itself, the
#    hint shows System's text and the dot lights.
#  - Live Input, then the sound server restarts: input capture resumes; Gen
#    then plays on a new audio context and the page keeps answering.
#  - The web process is killed: the page comes back and says so.
#  - Closing the window while the helper streams ends the host with status 0.
#   capture_states_test.sh <probe host> <helper> <session script>
# Run under tests/support/xsession.sh inside the session script
# (tests/support/pulse_session.sh or pipewire_session.sh).
set -uo pipefail
probe_host=$(readlink -f "$1") helper=$(readlink -f "$2") session=$(readlink -f "$3")
. "$(dirname "$0")/../support/host_session.sh"
. "$(dirname "$0")/../support/probe_page.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/capture-states.XXXXXX")
host_pid=
cleanup() {
  end_host
  rm -rf "$work"
}
trap cleanup EXIT

NO_SERVER='No sound server is running: capture paused. It resumes when one starts.'
SYSTEM_TEXT='SYSTEM - analyzing the audio this computer is playing.'
RECOVERED='The display stopped unexpectedly and was restarted; the loudness measured before is lost.'

# The page's reports.
probe_reports "$work/host.err" CAPTURE

# --- 1. no sound server at start -------------------------------------------
"$session" kill
start_host "$probe_host" "$helper" "$work"
page_up "$work/host.err"

check "powered on" power_on
# SYSTEM is chosen by a click, as a user would.
check "System chosen" wait_for 20 click_to route system system
check "no server: the hint says why" wait_for 20 says "$NO_SERVER"
check "no server: no samples flow" is flow false
dark() { ! live_dot_lit; }
check "no server: the LIVE dot is dark" dark

"$session" start
t0=$(now)
resumed() { is flow true && says "$SYSTEM_TEXT"; }
wait_for 20 resumed
took=$(elapsed "$t0")
echo "# capture resumed and the hint changed ${took} s after the server started (probe reports every 0.25 s)"
check "server started: System's hint is back" says "$SYSTEM_TEXT"
check "server started: samples flow" wait_for 5 is flow true
# 3 s is the aim; the bound leaves room for a loaded machine.
check "server started: capture resumed within 10 s" awk -v t="$took" 'BEGIN { exit !(t <= 10) }'
check "server started: the LIVE dot is lit" wait_for 5 live_dot_lit

# --- 2. the sound server restarts during Live Input ------------------------
check "Live Input chosen" wait_for 20 click_to route mic mic
input_flows() { is device mic && is flow true && [[ "$(field hint)" == "LIVE INPUT - "* ]]; }
check "Live Input captures the input device" wait_for 20 input_flows
echo "# page: $(report)"
"$session" kill
stopped() { is flow false; }
check "server gone: samples stop" wait_for 20 stopped
check "server gone: the hint says why" wait_for 20 says "$NO_SERVER"
"$session" start
t0=$(now)
# Samples stopped above: flowing again from the input is capture resumed.
check "server back: input capture resumes" wait_for 30 input_flows
echo "# input capture resumed $(elapsed "$t0") s after the server started"
check "server back: still Live Input" is route mic
echo "# page: $(report)"

# The generator after the server came back: the page made a new audio
# context, plays on it and keeps answering (a context left from before the
# restart could block the page for good here).
check "Gen chosen after the restart" wait_for 20 click_to route gen gen
count=$(reports)
check "the page runs on: its audio context runs" wait_for 20 is audio running
check "and it keeps answering" wait_for 20 reports_after $((count + 8))
check "Live Input again" wait_for 20 click_to route mic mic
check "it captures the input" wait_for 20 input_flows

# --- 3. the web process ends -------------------------------------------------
web=$(web_process)
check "web process found" [ -n "$web" ]
page=$(field page)
kill -9 "$web"
check "web process killed: the page comes back" wait_for 60 reloaded_since "$page"
check "and says so" wait_for 10 says "$RECOVERED"
check "the host is still running" kill -0 "$host_pid"

# --- 4. closing the window while the helper streams ends the host cleanly ---
wmctrl -i -c "$wid"
wait_host 30
check "closing the window ends the host with status 0 (was $status)" [ "$status" = 0 ]

if [ "$fails" != 0 ]; then
  echo "# host's standard error (capture lines):"
  grep -avE 'CAPTURE(-HINTS)? \{|IOProc|buf\[' "$work/host.err" | head -n 200
fi
finish
