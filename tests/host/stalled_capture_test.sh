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
. "$(dirname "$0")/../support/checks.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/stalled-capture.XXXXXX")
host_pid= server=
cleanup() {
  [ -n "$server" ] && kill -CONT "$server" 2>/dev/null
  if [ -n "$host_pid" ]; then
    for p in $(pgrep -P "$host_pid" -x sonvane); do kill -CONT "$p" 2>/dev/null; done
    kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

SYSTEM_TEXT='SYSTEM - analyzing the audio this computer is playing.'

mkdir -p "$work/bin" "$work/run"
cp "$probe_host" "$work/bin/tracelux"
ln -s "$helper" "$work/bin/sonvane"
(cd "$work/run" && exec "$work/bin/tracelux" 2> "$work/host.err") &
host_pid=$!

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
find_window() { wid=$(xdotool search --onlyvisible --name '^TRACELUX$' 2>/dev/null | head -1); [ -n "$wid" ]; }
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }
reported() { grep -aq 'CAPTURE {' "$work/host.err"; }
wait_for 60 find_window || { echo "no window"; cat "$work/host.err"; exit 1; }
wait_for 60 reported || { echo "no report from the page"; cat "$work/host.err"; exit 1; }
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
within() { awk -v t="$1" -v m="$2" 'BEGIN { exit !(t <= m) }'; }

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
system_on() { is route system || { local p; p=$(xy system); [ -n "$p" ] && click $p; sleep 0.5; false; }; }
check "System chosen" wait_for 20 system_on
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
helper_pid=$(pgrep -P "$host_pid" -x sonvane | head -n1)
seen=$(grep -ac 'no samples for 1.5 s' "$work/host.err")
dead=$(grep -ac 'helper has answered nothing for 5 s' "$work/host.err")
kill -STOP "$helper_pid"
t0=$(now)
check "helper stopped: the stall is seen" wait_for 20 stall_seen "$seen"
restarted() { local p; p=$(pgrep -P "$host_pid" -x sonvane | head -n1); [ -n "$p" ] && [ "$p" != "$helper_pid" ]; }
check "helper stopped: a new helper runs" wait_for 30 restarted
echo "# new helper after $(elapsed "$t0") s"
check "helper stopped: taken as dead" [ "$(grep -ac 'helper has answered nothing for 5 s' "$work/host.err")" -gt "$dead" ]
check "new helper: samples flow and the hint is System's" wait_for 40 flowing
check "the host is still running" kill -0 "$host_pid"
if [ "$fails" != 0 ]; then
  echo "# host's standard error:"
  grep -avE 'CAPTURE \{' "$work/host.err" | tail -n 60
fi
finish
