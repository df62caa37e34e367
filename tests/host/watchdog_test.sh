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
. "$(dirname "$0")/../support/checks.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/watchdog.XXXXXX")
host_pid=
cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

RESTARTED='The display stopped responding and was restarted; the loudness measured before is lost.'

mkdir -p "$work/bin" "$work/run"
cp "$probe_host" "$work/bin/tracelux"
ln -s "$standin" "$work/bin/sonvane"
(cd "$work/run" && HELPER_STANDIN=echo exec "$work/bin/tracelux" 2> "$work/host.err") &
host_pid=$!

report() { grep -a 'WATCH {' "$work/host.err" | tail -n1 | sed 's/.*WATCH //'; }
field() { report | node -e '
  let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => {
    try { const v = JSON.parse(s)[process.argv[1]]; console.log(typeof v === "object" ? JSON.stringify(v) : String(v)); }
    catch (e) { console.log(""); } });' "$1"; }
xy() { report | node -e '
  let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => {
    try { const p = JSON.parse(s).xy[process.argv[1]]; console.log(p ? p.join(" ") : ""); } catch (e) { console.log(""); } });' "$1"; }
is() { [ "$(field "$1")" = "$2" ]; }
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }
find_window() { wid=$(xdotool search --onlyvisible --name '^TRACELUX$' 2>/dev/null | head -1); [ -n "$wid" ]; }
reported() { grep -aq 'WATCH {' "$work/host.err"; }
wait_for 60 find_window || { echo "no window"; cat "$work/host.err"; exit 1; }
wait_for 60 reported || { echo "no report from the page"; cat "$work/host.err"; exit 1; }

# On a busy machine making the audio context can itself hold the page past
# the limit; the page then comes back asking for POWER ON, and the test
# powers it on again until it blocks on purpose.
power_on() { is powered true || { local p; p=$(xy power); [ -n "$p" ] && click $p; sleep 1; false; }; }
system_on() { is route system || { local p; p=$(xy system); [ -n "$p" ] && click $p; sleep 0.5; false; }; }
blocked() { grep -aq 'WATCH-BLOCKING' "$work/host.err"; }
drive() { blocked || { power_on; system_on; false; }; }
check "powered on with System chosen, the page blocks its main thread" wait_for 120 drive
web=$(pgrep -P "$host_pid" -f WebKitWebProcess | head -n1)
before=$(grep -ac 'has not answered for 5 s' "$work/host.err")
restarted() { [ "$(grep -ac 'has not answered for 5 s' "$work/host.err")" -gt "$before" ]; }
check "the host finds the page stuck and restarts it" wait_for 60 restarted
back() { is recovered hung && is powered true; }
check "the page comes back powered on" wait_for 60 back
check "with System chosen" wait_for 10 is route system
check "and says it was restarted" wait_for 10 is hint "$RESTARTED"
check "the stuck web process is gone" bash -c "! kill -0 ${web:-0} 2>/dev/null || ! grep -q WebKitWebProcess /proc/${web:-0}/cmdline 2>/dev/null"
# The new page answers the heartbeat: it is not restarted again.
sleep 8
check "the new page is not restarted again" [ "$(grep -ac 'has not answered for 5 s' "$work/host.err")" = $((before + 1)) ]
check "the host is still running" kill -0 "$host_pid"

if [ "$fails" != 0 ]; then
  echo "# host's standard error:"
  grep -av 'WATCH {' "$work/host.err" | head -n 100
  echo "# last report: $(report)"
fi
finish
