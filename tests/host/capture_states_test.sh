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
. "$(dirname "$0")/../support/checks.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/capture-states.XXXXXX")
host_pid=
cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

NO_SERVER='No sound server is running: capture paused. It resumes when one starts.'
SYSTEM_TEXT='SYSTEM - analyzing the audio this computer is playing.'
RECOVERED='The display stopped unexpectedly and was restarted; the loudness measured before is lost.'

# The page's last report, and its fields.
report() { grep -a 'CAPTURE {' "$work/host.err" | tail -n1 | sed 's/.*CAPTURE //'; }
field() { report | node -e '
  let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => {
    try { const v = JSON.parse(s)[process.argv[1]]; console.log(typeof v === "object" ? JSON.stringify(v) : String(v)); }
    catch (e) { console.log(""); } });' "$1"; }
xy() { report | node -e '
  let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => {
    try { const p = JSON.parse(s).xy[process.argv[1]]; console.log(p ? p.join(" ") : ""); } catch (e) { console.log(""); } });' "$1"; }
is() { [ "$(field "$1")" = "$2" ]; }
says() { [ "$(field hint)" = "$1" ]; }
dot_lit() {
  import -silent -window "$wid" -crop 1x1+852+22 -depth 8 txt:- 2>/dev/null | grep -qi '#E2491C'
}
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }
reports_after() {  # a report newer than line count $1
  [ "$(grep -ac 'CAPTURE {' "$work/host.err")" -gt "$1" ]
}
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

# --- 1. no sound server at start -------------------------------------------
"$session" kill
mkdir -p "$work/bin" "$work/run"
cp "$probe_host" "$work/bin/tracelux"
ln -s "$helper" "$work/bin/sonvane"
(cd "$work/run" && exec "$work/bin/tracelux" 2> "$work/host.err") &
host_pid=$!
find_window() { wid=$(xdotool search --onlyvisible --name '^TRACELUX$' 2>/dev/null | head -1); [ -n "$wid" ]; }
wait_for 60 find_window || { echo "no window"; cat "$work/host.err"; exit 1; }
wait_for 60 reports_after 0 || { echo "no report from the page"; cat "$work/host.err"; exit 1; }

power_on() {
  local p
  for _ in $(seq 1 20); do
    is powered true && return 0
    p=$(xy power)
    [ -n "$p" ] && click $p
    wait_for 2 is powered true && return 0
  done
  return 1
}
check "powered on" power_on
# SYSTEM is chosen by a click, as a user would.
system_on() { is route system || { local p; p=$(xy system); [ -n "$p" ] && click $p; sleep 0.5; false; }; }
check "System chosen" wait_for 20 system_on
check "no server: the hint says why" wait_for 20 says "$NO_SERVER"
check "no server: no samples flow" is flow false
dark() { ! dot_lit; }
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
check "server started: the LIVE dot is lit" wait_for 5 dot_lit

# --- 2. the sound server restarts during Live Input ------------------------
mic_on() { is route mic || { local p; p=$(xy mic); [ -n "$p" ] && click $p; sleep 0.5; false; }; }
check "Live Input chosen" wait_for 20 mic_on
input_flows() { is device mic && is flow true && [[ "$(field hint)" == "LIVE INPUT - "* ]]; }
check "Live Input captures the input device" wait_for 20 input_flows
echo "# page: $(report)"
lines=$(wc -l < "$work/host.err")
"$session" kill
stopped() { is flow false; }
check "server gone: samples stop" wait_for 20 stopped
check "server gone: the hint says why" wait_for 20 says "$NO_SERVER"
"$session" start
t0=$(now)
input_back() {
  tail -n +"$lines" "$work/host.err" | grep -aqE '> input capture (resumed|started): mic' && input_flows
}
check "server back: input capture resumes" wait_for 30 input_back
echo "# input capture resumed $(elapsed "$t0") s after the server started"
check "server back: still Live Input" is route mic
echo "# page: $(report)"

# The generator after the server came back: the page made a new audio
# context, plays on it and keeps answering (a context left from before the
# restart could block the page for good here).
gen_on() { is route gen || { local p; p=$(xy gen); [ -n "$p" ] && click $p; sleep 0.5; false; }; }
check "Gen chosen after the restart" wait_for 20 gen_on
count=$(grep -ac 'CAPTURE {' "$work/host.err")
check "the page runs on: its audio context runs" wait_for 20 is audio running
alive() { [ "$(grep -ac 'CAPTURE {' "$work/host.err")" -gt $((count + 8)) ]; }
check "and it keeps answering" wait_for 20 alive
mic_again() { is route mic || { local p; p=$(xy mic); [ -n "$p" ] && click $p; sleep 0.5; false; }; }
check "Live Input again" wait_for 20 mic_again
check "it captures the input" wait_for 20 input_flows

# --- 3. the web process ends -------------------------------------------------
web=$(pgrep -P "$host_pid" -f WebKitWebProcess | head -n1)
check "web process found" [ -n "$web" ]
count=$(grep -ac 'CAPTURE {' "$work/host.err")
kill -9 "$web"
back() { reports_after "$count" && is recovered true; }
check "web process killed: the page comes back" wait_for 60 back
check "and says so" says "$RECOVERED"
check "the host is still running" kill -0 "$host_pid"

# --- 4. closing the window while the helper streams ends the host cleanly ---
wmctrl -i -c "$wid"
( sleep 30; kill -9 "$host_pid" 2>/dev/null ) &
watchdog=$!
wait "$host_pid"
status=$?
kill "$watchdog" 2>/dev/null
host_pid=
check "closing the window ends the host with status 0 (was $status)" [ "$status" = 0 ]

if [ "$fails" != 0 ]; then
  echo "# host's standard error (capture lines):"
  grep -avE 'CAPTURE \{|IOProc|buf\[' "$work/host.err" | head -n 200
fi
finish
