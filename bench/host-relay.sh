#!/usr/bin/env bash
# Cost and delay of relaying helper samples to the page.
#
#   bench/host-relay.sh [build dir] [seconds per rate]
#   RATES="48000" bench/host-relay.sh ...   only some rates (default "0 48000 96000 192000";
#                                           0 is the baseline: the page idle, no samples)
#
# For 48, 96 and 192 kHz stereo, a paced stand-in helper (10 ms blocks whose
# values are time codes) feeds the probe build of the host (the real shell,
# core and page plus a listener) in a private X session. The page is loaded
# and idle behind its power-on cover, so nothing is drawn, while the probe
# reads the sample stream through the page's bridge (rings filled, meters idle):
# the figures are the relay's. Printed per rate: blocks of frames handed to the
# page per second ("events/s"), CPU of the host process (and
# of its sample relay thread alone) and of its web process as a fraction of one core, the delay from the helper's write
# to the page's handler (median of the per-second medians, worst per-second
# p99), and values lost (written by the helper minus received by the page).
# Needs the targets tracelux_probe and helper_standin.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
seconds=${2:-15}
probe="$build/tests/host/tracelux_probe"
standin="$build/tests/host/helper_standin"
. "$here/bench/options.sh"
require_built "tracelux_probe and helper_standin" "$probe" "$standin"

run_rate() {  # rate
  local rate=$1 work host_pid web_pid
  work=$(mktemp -d "${TMPDIR:-/tmp}/host-relay.XXXXXX")
  mkdir -p "$work/bin" "$work/run"
  cp "$probe" "$work/bin/tracelux"
  ln -s "$standin" "$work/bin/sonvane"
  : > "$work/host.err"
  (cd "$work/run" && HELPER_STANDIN=paced HELPER_STANDIN_RATE=$rate HELPER_STANDIN_SECONDS=$seconds \
     exec "$work/bin/tracelux" 2> "$work/host.err") &
  host_pid=$!

  # Writing starts with the page's first report; wait for it.
  local t_end=$((SECONDS + 60))
  until grep -aq 'PROBE ' "$work/host.err"; do
    [ $SECONDS -lt $t_end ] || { echo "no report from the page" >&2; cat "$work/host.err" >&2; kill $host_pid; return 1; }
    sleep 0.2
  done
  web_pid=$(pgrep -P "$host_pid" -f WebKitWebProcess | head -n1 || true)
  sleep 2  # let the stream settle
  local ticks=$(getconf CLK_TCK)
  cpu() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
  # The sample relay thread's own share of the host's figure.
  local relay_stat=
  for t in /proc/$host_pid/task/*; do
    [ "$(cat "$t/comm" 2>/dev/null)" = helper-relay ] && relay_stat="$t/stat"
  done
  rcpu() { [ -n "$relay_stat" ] && awk '{print $14 + $15}' "$relay_stat" 2>/dev/null || echo 0; }
  local h0 w0 t0 h1 w1 t1 n0 n1 r0 r1
  h0=$(cpu "$host_pid"); w0=$(cpu "${web_pid:-0}"); r0=$(rcpu); t0=$(date +%s.%N)
  n0=$(grep -ac 'PROBE ' "$work/host.err")
  sleep $((seconds - 4))
  h1=$(cpu "$host_pid"); w1=$(cpu "${web_pid:-0}"); r1=$(rcpu); t1=$(date +%s.%N)
  n1=$(grep -ac 'PROBE ' "$work/host.err")
  sleep 4  # the stand-in stops writing; the last blocks reach the page
  kill "$host_pid" 2>/dev/null || true
  wait "$host_pid" 2>/dev/null || true

  grep -a 'PROBE ' "$work/host.err" | sed 's/^\[helper\] //' > "$work/probe.log"
  awk -v rate="$rate" -v h0="$h0" -v h1="$h1" -v w0="$w0" -v w1="$w1" -v r0="$r0" -v r1="$r1" -v t0="$t0" -v t1="$t1" \
      -v n0="$n0" -v n1="$n1" -v hz="$ticks" '
    function field(name,   i, kv) { for (i = 1; i <= NF; i++) { split($i, kv, "="); if (kv[1] == name) return kv[2] } return "" }
    { t[NR] = field("t"); ev[NR] = field("events"); split(field("lat"), l, ","); med[NR] = l[1]; p99[NR] = l[2]
      values[NR] = field("values"); written[NR] = field("written") }
    END {
      wall = t1 - t0
      span = t[n1] - t[n0 + 1]
      eps = span > 0 ? (ev[n1] - ev[n0 + 1]) / span : 0
      m = 0; worst = 0
      for (i = n0 + 1; i <= n1; i++) { if (med[i] != "-") ms[++m] = med[i]; if (p99[i] != "-" && p99[i] + 0 > worst) worst = p99[i] + 0 }
      for (i = 2; i <= m; i++) { x = ms[i]; for (j = i - 1; j >= 1 && ms[j] + 0 > x + 0; j--) ms[j + 1] = ms[j]; ms[j + 1] = x }
      printf "%6d Hz  events/s %6.1f  host CPU %5.1f %% (relay thread %4.1f %%)  web CPU %5.1f %%  delay median %6.2f ms  p99 %6.2f ms  lost values %d\n",
        rate, eps, 100 * (h1 - h0) / hz / wall, 100 * (r1 - r0) / hz / wall, 100 * (w1 - w0) / hz / wall,
        ms[int((m + 1) / 2)], worst, written[NR] - values[NR]
    }' "$work/probe.log"
  rm -rf "$work"
}

export -f run_rate
export probe standin seconds RATES="${RATES:-0 48000 96000 192000}"
bash "$here/tests/support/xsession.sh" -- bash -c 'for r in $RATES; do run_rate $r; done'
