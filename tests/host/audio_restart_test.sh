#!/usr/bin/env bash
# The page's own sound after a restart of the sound server, in the real
# window (the capture-state probe build of the host, probe/capture_probe.js)
# with the real helper and a private sound server, the output's level
# recorded from the default sink's monitor:
#  - on Gen the helper is idle, so only the page can notice that its audio
#    died: after a quick restart MONITOR plays the tone again and the page's
#    audio clock runs (the Gen picture is live); with MONITOR on, the page
#    lets go of its stuck audio while the server is gone and plays again
#    once it is back;
#  - on System and on Live Input, with MONITOR on, the tone comes back on the
#    output by itself after a restart, and System captures it again.
#   audio_restart_test.sh <probe host> <helper> <session script>
# Run under tests/support/xsession.sh inside the session script
# (tests/support/pulse_session.sh or pipewire_session.sh).
set -uo pipefail
probe_host=$(readlink -f "$1") helper=$(readlink -f "$2") session=$(readlink -f "$3")
. "$(dirname "$0")/../support/host_session.sh"
. "$(dirname "$0")/../support/probe_page.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/audio-restart.XXXXXX")
host_pid=
cleanup() {
  end_host
  rm -rf "$work"
}
trap cleanup EXIT

probe_reports "$work/host.err" CAPTURE

# The level (dBFS RMS, mono) of what plays on the default sink "out" over
# 0.4 s; -200 when nothing can be recorded (no server, no sink).
out_level() {
  timeout 3 parec -d out.monitor --raw --format=float32le --rate=48000 --channels=1 --latency-msec=20 \
    2> /dev/null | head -c $((48000 * 4 * 6 / 10)) > "$work/out.f32"
  node -e '
    const b = require("fs").readFileSync(process.argv[1]);
    const n = Math.floor(b.length / 4), skip = Math.floor(48000 * 0.2);
    if (n <= skip) { console.log(-200); process.exit(0); }
    const f = new Float32Array(b.buffer, b.byteOffset, n);
    let s = 0;
    for (let i = skip; i < n; i++) s += f[i] * f[i];
    console.log((10 * Math.log10(Math.max(s / (n - skip), 1e-20))).toFixed(1));' "$work/out.f32"
}
# The tone (-20 dBFS, so -23 dBFS RMS) is heard on the output (silence, or
# no server, reads -200).
level=
heard() { level=$(out_level); awk -v l="$level" 'BEGIN { exit !(l > -35) }'; }
# The page's audio clock moves on between two of its reports.
clock_runs() {
  local c0 n
  c0=$(field clock) n=$(reports)
  wait_for 5 reports_after $((n + 2)) || return 1
  [ "$(field clock)" -gt "$c0" ] 2> /dev/null && [ "$c0" -ge 0 ]
}
server_down() { ! pactl info > /dev/null 2>&1; }
restart_server() {
  "$session" kill
  wait_for 20 server_down
  "$session" start
}

start_host "$probe_host" "$helper" "$work"
page_up "$work/host.err"
check "powered on" power_on
check "Gen is the source" wait_for 20 click_to route gen gen
check "TONE on" toggle_to tone true tone
check "the page's audio runs" wait_for 20 is audio running

# --- Gen: the server restarts, then MONITOR is pressed -----------------------
restart_server
check "MONITOR on" toggle_to monitor true monitor
t0=$(now)
check "Gen: the tone plays on the output after the restart" wait_for 30 heard
echo "# Gen: output at ${level} dBFS, $(elapsed "$t0") s after MONITOR was pressed"
check "Gen: the page's audio clock runs (the picture is live)" wait_for 20 clock_runs

# --- Gen with MONITOR on, a longer outage: the tone comes back by itself ------
"$session" kill
# Its context stuck, the page closes it; where that blocks, the host loads
# the page again (in a new web process), powered on with MONITOR on.
page=$(field page)
let_go() { is audio none || reloaded_since "$page"; }
check "Gen, server gone: the page lets go of its stuck audio" wait_for 30 let_go
"$session" start
t0=$(now)
check "Gen, MONITOR on: the tone plays again after the restart" wait_for 30 heard
echo "# Gen: output at ${level} dBFS, $(elapsed "$t0") s after the server started"
check "Gen, MONITOR on: the page's audio clock runs" wait_for 20 clock_runs

# --- System and Live Input, MONITOR on -------------------------------------
for src in system mic; do
  check "$src chosen" wait_for 20 click_to route "$src" "$src"
  check "$src: the tone plays" wait_for 20 heard
  [ "$src" = system ] && check "system: its samples flow" wait_for 20 is flow true
  restart_server
  t0=$(now)
  check "$src: the tone plays again after the restart" wait_for 30 heard
  echo "# $src: output at ${level} dBFS, $(elapsed "$t0") s after the server started"
  [ "$src" = system ] && check "system: its samples flow again" wait_for 30 is flow true
done

check "Gen again" wait_for 20 click_to route gen gen
check "Gen: the tone plays" wait_for 20 heard
check "Gen: the page's audio clock runs" wait_for 20 clock_runs
check "the host is still running" kill -0 "$host_pid"

if [ "$fails" != 0 ]; then
  echo "# the page's audio, report by report (ms since the page began, context, clock, MONITOR, hint):"
  grep -a "CAPTURE {" "$work/host.err" | sed 's/.*CAPTURE //' | node -e '
    let s = "", last = "";
    process.stdin.on("data", (d) => (s += d)).on("end", () => {
      for (const l of s.split("\n")) {
        try {
          const o = JSON.parse(l), k = [o.audio, o.monitor, o.audioFailure, o.hint].join(" | ");
          if (k !== last) console.log("#", o.at, o.clock, k);
          last = k;
        } catch (e) { /* a cut line */ }
      }
    });'
  echo "# last report: $(report)"
  echo "# host's standard error (capture lines):"
  grep -avE 'CAPTURE(-HINTS)? \{|IOProc|buf\[' "$work/host.err" | tail -n 80
fi
finish
