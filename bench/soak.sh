#!/usr/bin/env bash
# Soak of the whole program: the real window in a private X session, powered
# on with the System route, analysing what a private sound server plays for N
# minutes.
#
#   bench/soak.sh --minutes N --rate R [--view V] [build dir]
#     --minutes N   length of the soak (default 10)
#     --rate R      sample rate of the sound server's default sink (default 48000)
#     --view V      scope, spectrum, phase, levels or harmonics (default spectrum)
#     --hide-every S  hide and show the window by the global shortcut every S
#                   seconds (default 0: never), so the samples change their
#                   way to the page (hidden, in batches every 200 ms) again
#                   and again and the count shows any frame lost or repeated
#
# The default sink is a float32 null sink at R Hz; a player writes a counting
# pattern into it for N minutes (frame k: left ((k mod 2^20) + 1) / 2^21,
# right -left), which the sink and its monitor pass on bit-exact. The host is
# the soak build (target tracelux_soak: the real shell, core and page with a
# counter added to the page that checks every frame the page's bridge hands
# on against the pattern, see tests/host/probe/soak_probe.js).
# Printed: every minute the resident memory of the host, its WebKitWebProcess
# and sonvane; at the end their growth per minute after the first minute, the
# frames written against the frames the page received (in order, with breaks
# for lost or repeated ones), and the number of helper restarts.
# SOAK_KEEP=DIR keeps the host's standard error and the player's log there;
# SOAK_GDB=1 runs the host under gdb, which prints a backtrace should it crash.
# Tools: Xvfb, openbox, xdotool, imagemagick, pulseaudio, pacat, node.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

minutes=10
rate=48000
view=spectrum
hide_every=0
build="$here/build"
. "$here/bench/options.sh"
bench_options "minutes rate view hide-every" 2,27 "$@"
[[ $hide_every =~ ^[0-9]+$ ]] || { echo "--hide-every takes whole seconds" >&2; exit 2; }
[[ $minutes =~ ^[1-9][0-9]*$ ]] || { echo "--minutes takes a whole number of minutes (1 or more)" >&2; exit 2; }
[[ $rate =~ ^[1-9][0-9]*$ ]] || { echo "--rate takes a sample rate in Hz" >&2; exit 2; }
. "$here/bench/window-session.sh"
view_xy "$view" > /dev/null || exit 2
soak_host="$build/tests/host/tracelux_soak"
helper="$build/helper/sonvane"
require_built "the targets tracelux_soak and sonvane" "$soak_host" "$helper"

work=$(mktemp -d "${TMPDIR:-/tmp}/soak.XXXXXX")
trap 'rm -rf "$work"' EXIT
cat > "$work/session.pa" <<PA
load-module module-null-sink sink_name=out format=float32le rate=$rate channels=2 sink_properties=device.description=Out
set-default-sink out
PA
# The player's source: exactly FRAMES frames of the pattern on stdout.
cat > "$work/pattern.js" <<'JS'
const fs = require('fs');
const total = Number(process.argv[2]), block = 4096;
const f = new Float32Array(2 * block), b = Buffer.from(f.buffer);
for (let k = 0; k < total; ) {
  const n = Math.min(block, total - k);
  for (let i = 0; i < n; i++) {
    const v = (((k + i) % 1048576) + 1) / 2097152;
    f[2 * i] = v; f[2 * i + 1] = -v;
  }
  for (let off = 0; off < 8 * n; ) {
    try { off += fs.writeSync(1, b, off, 8 * n - off); }
    catch (e) { if (e.code !== 'EAGAIN') throw e; }
  }
  k += n;
}
JS

soak_run() {
  . "$BENCH_DIR/window-session.sh"
  local work=$SOAK_WORK
  mkdir -p "$work/bin" "$work/run"
  cp "$soak_host" "$work/bin/tracelux"
  ln -s "$helper" "$work/bin/sonvane"
  local player= toggler=
  if [ -n "${SOAK_GDB:-}" ]; then
    # The host under gdb: a crash leaves its backtrace on the host's standard error.
    (cd "$work/run" && exec gdb -q -batch -ex 'set pagination off' -ex 'handle all nostop noprint pass' \
       -ex 'handle SIGSEGV SIGBUS SIGILL SIGFPE SIGABRT stop print' \
       -ex run -ex 'thread apply all bt 30' --args "$work/bin/tracelux" > "$work/host.out" 2> "$work/host.err") &
  else
    (cd "$work/run" && exec "$work/bin/tracelux" > "$work/host.out" 2> "$work/host.err") &
  fi
  host_pid=$!
  stop_all() {
    if [ -n "$toggler" ]; then kill "$toggler" 2>/dev/null || true; wait "$toggler" 2>/dev/null || true; fi
    kill "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
    if [ -n "$player" ]; then
      kill $(pgrep -P "$player" || true) "$player" 2>/dev/null || true
      wait "$player" 2>/dev/null || true
    fi
  }
  trap stop_all RETURN

  wait_window 60 || { cat "$work/host.err" >&2; return 1; }
  if [ -n "${SOAK_GDB:-}" ]; then host_pid=$(pgrep -P "$host_pid" -x tracelux | head -n1); fi
  local end=$((SECONDS + 30))
  until find_pids; [ -n "$web" ] && [ -n "$hlp" ]; do
    [ $SECONDS -lt $end ] || { echo "processes missing (web '$web' helper '$hlp')" >&2; return 1; }
    sleep 0.2
  done
  sleep 3
  power_on
  click $SYSTEM_XY
  click $(view_xy "$view")
  sleep 2

  local frames=$((rate * 60 * minutes))
  ( node "$work/pattern.js" "$frames" |
      pacat -v --playback --raw --device=out --format=float32le --rate="$rate" --channels=2 --latency-msec=2000 \
        2> "$work/player.err" ) &
  player=$!
  if [ "$hide_every" -gt 0 ]; then
    ( while sleep "$hide_every"; do xdotool key super+shift+o; done ) &
    toggler=$!
  fi

  soak_line() { grep -a 'SOAK t=' "$work/host.err" | tail -n1 | sed 's/.*SOAK //'; }
  field() { sed -n "s/.*\b$1=\([0-9]*\).*/\1/p" <<< "$2"; }
  restarts() { grep -ac 'helper ended after' "$work/host.err" || true; }
  mb() { awk -v k="${1:-0}" 'BEGIN { printf "%7.1f", k / 1024 }'; }

  echo "# soak: $view view, $rate Hz, $minutes min, System route; resident memory (MB) of the three processes"
  echo "# minute      host  WebKitWebProcess  sonvane   | page: pattern frames  breaks  | helper restarts"
  local i h w s line first_h first_w first_s
  for i in $(seq 1 "$minutes"); do
    sleep 60
    if ! grep -q '^VmRSS' "/proc/$host_pid/status" 2>/dev/null; then  # gone, or a zombie
      echo "HOST ENDED during minute $i; the last lines of its standard error:"
      grep -av 'SOAK t=\|IOProc\|buf\[' "$work/host.err" | tail -n 40
      break
    fi
    find_pids
    h=$(rss_kb "$host_pid") w=$(rss_kb "$web") s=$(rss_kb "$hlp")
    line=$(soak_line)
    printf 'memory min %3d  %s %17s %8s   | %20s %7s  | %d\n' "$i" "$(mb "$h")" "$(mb "$w")" "$(mb "$s")" \
      "$(field pattern "$line")" "$(field breaks "$line")" "$(restarts)"
    if [ "$i" = 1 ]; then first_h=$h first_w=$w first_s=$s; fi
  done
  if [ "$minutes" -gt 1 ]; then
    awk -v n=$((minutes - 1)) -v a="$first_h $first_w $first_s" -v b="$h $w $s" 'BEGIN {
      split(a, x, " "); split(b, y, " ")
      printf "memory growth after minute 1 (MB/min, over %d min): host %+.2f  WebKitWebProcess %+.2f  sonvane %+.2f\n",
        n, (y[1]-x[1])/1024/n, (y[2]-x[2])/1024/n, (y[3]-x[3])/1024/n }'
  fi

  if [ -n "$toggler" ]; then
    kill "$toggler" 2>/dev/null || true
    wait "$toggler" 2>/dev/null || true
    toggler=
    echo "# the window was hidden and shown every $hide_every s"
  fi
  # The player ends once the sink has taken every frame; then the last of
  # them needs the capture's latency and the page's next report.
  end=$((SECONDS + 120))
  while kill -0 "$player" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.5; done
  kill -0 "$player" 2>/dev/null && echo "note: the player had not finished 2 min after the soak" >&2
  sleep 4
  line=$(soak_line)
  local got breaks
  got=$(field pattern "$line") breaks=$(field breaks "$line")
  echo "samples: written $((2 * frames)) ($frames frames); the page received $((2 * ${got:-0})) in pattern order" \
       "($((${got:-0})) frames)"
  echo "samples: frames breaking the order ${breaks:-?} (frames skipped $(field lost "$line"), jumps back" \
       "$(field back "$line"), right after silence $(field quiet "$line")); silent frames $(field silent "$line")"
  local underruns
  underruns=$(grep -ac -i underrun "$work/player.err" || true)
  if [ "${got:-0}" = "$frames" ] && [ "${breaks:-1}" = 0 ]; then
    echo "samples: nothing lost or duplicated"
  elif [ "$(field back "$line")" = 0 ] && [ "$(field quiet "$line")" = "$breaks" ] && [ "$breaks" -le "$underruns" ]; then
    # A late player leaves silence in the sink, and the server then skips the
    # frames it was owed: such losses are the player's, before the capture.
    echo "samples: nothing lost or duplicated by the capture; $((frames - ${got:-0})) frames skipped by the" \
         "sound server after $breaks of the player's $underruns underruns"
  else
    echo "samples: MISMATCH: $((frames - ${got:-0})) frames missing from the page's count"
  fi
  echo "player underruns: $underruns"
  echo "helper lines about dropped samples: $(grep -ac 'dropping samples' "$work/host.err" || true)"
  echo "helper restarts: $(restarts)"
  if [ -n "${SOAK_KEEP:-}" ]; then cp "$work/host.err" "$work/host.out" "$work/player.err" "$SOAK_KEEP/" 2>/dev/null || true; fi
}

export -f soak_run
export soak_host helper minutes rate view hide_every SOAK_WORK="$work" BENCH_DIR="$here/bench"
echo "soak, $(nproc) cores; uptime: $(uptime)"
bash "$here/tests/support/pulse_session.sh" --pa "$work/session.pa" -- \
  bash "$here/tests/support/xsession.sh" -- bash -c soak_run
echo "uptime at the end: $(uptime)"
