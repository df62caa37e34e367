#!/usr/bin/env bash
# Cost of the whole program: the real host, its web processes and the real
# capture helper, analysing a tone played through a private sound server.
#
#   bench/whole-program.sh [options] [build dir]
#     --build DIR              the build to measure (default build/; the same as
#                              the bare argument)
#     --against DIR            a second build (say, main's tree built into a
#                              folder of its own), measured in the same run:
#                              per rate A, B, A, B ... (--rounds), each line
#                              marked with its build, so a busy machine weighs
#                              on both alike
#     --rounds N               runs of each build per rate (default 1, and 2
#                              with --against)
#     --states "visible hidden"  which states of each view to measure
#     --warm-up S              seconds after POWER ON before the first view
#                              (default 20; the memory baseline is taken then)
#     --peers [LIST]           afterwards run ../shared/tools/peer-meters.sh
#                              (or $TRACELUX_PEER_METERS) for --seconds per peer,
#                              so ratios come from one run; LIST names the peers
#                              (x42-scope x42-spectr x42-goniometer x42-ebur128
#                              jaaa japa ebumeter), "all" or none for all
#     --rates "48000 192000"   sample rates of the sound server (default both)
#     --views "scope ..."      views to measure (default all five)
#     --seconds S              measured seconds per state (default 10)
#     --minutes N              afterwards a soak of N minutes in the spectrum
#                              view, memory printed every minute
#     --soak-view V            view of the soak (default spectrum)
#     --shots DIR              also save a picture of the window per view and
#                              rate (DIR/<view>-<rate>.png)
#     --rendering MODE         start the host with --rendering=MODE (auto, gpu
#                              or software); by default it is started without
#                              the option (a build from before it knew none)
#     --signal tone|noise      what is played (default tone): a steady 1 kHz
#                              tone, or white noise at about -20 dBFS RMS, which
#                              moves the picture every frame as music does
#     --perf DIR               also record a profile of the host and the web
#                              process per state with perf (DIR/<rate>-<state>.data;
#                              read with perf report -i FILE --no-children)
#     --power-saver on|off     with "on" the desktop's power saver is on (a
#                              stand-in power-profiles service on a private
#                              system bus; needs the target power_profiles_standin)
#
# Per rate: a private PulseAudio server whose default sink runs at that rate
# plays the signal (pacat from a file, looped); the host runs in
# a private X session (Xvfb, openbox) with its 900x620 window. First the state
# before POWER ON (the helper streaming what the sink plays), then POWER ON,
# System, and per view the window visible and hidden by the global shortcut.
# The rendering mode is printed as the host's log states it. Printed per
# state: CPU of the host, WebKitWebProcess, WebKitNetworkProcess and sonvane
# and their total, as % of one core; then the resident memory of
# each process at the start (after POWER ON and a warm-up) and at the end, and
# its growth per minute.
# Needs the targets tracelux and sonvane; tools: Xvfb, openbox, xdotool,
# xwininfo, imagemagick, pulseaudio, pacat, node.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

rates="48000 192000"
views="scope spectrum phase levels harmonics"
seconds=10
minutes=0
soak_view=spectrum
shots=
rendering=
signal=tone
power_saver=off
perf=
build="$here/build"
against=
rounds=
states="visible hidden"
warm_up=20
peers=
# A bare --peers (the last option, or one followed by another option) means all peers.
args=()
while [ $# -gt 0 ]; do
  if [ "$1" = --peers ] && { [ $# -eq 1 ] || [[ $2 == --* ]]; }; then args+=(--peers all); else args+=("$1"); fi
  shift
done
. "$here/bench/options.sh"
bench_options "rates views seconds minutes soak-view shots rendering signal power-saver perf build against rounds states warm-up peers" 2,55 "${args[@]}"
build=$(cd "$build" && pwd)
[ -z "$against" ] || against=$(cd "$against" && pwd)
[ -n "$rounds" ] || { [ -n "$against" ] && rounds=2 || rounds=1; }
for s in $states; do case $s in visible|hidden) ;; *) echo "--states: visible and/or hidden" >&2; exit 2 ;; esac; done
peer_meters=${TRACELUX_PEER_METERS:-$here/../shared/tools/peer-meters.sh}
[ -z "$peers" ] || [ -r "$peer_meters" ] || { echo "--peers: no $peer_meters" >&2; exit 2; }
case $signal in tone|noise) ;; *) echo "--signal: tone or noise" >&2; exit 2 ;; esac
case $power_saver in on|off) ;; *) echo "--power-saver: on or off" >&2; exit 2 ;; esac
host_args=()
[ -z "$rendering" ] || host_args=("--rendering=$rendering")
saver_standin="$build/tests/host/power_profiles_standin"
[ "$power_saver" = off ] || require_built "power_profiles_standin" "$saver_standin"
[ -z "$shots" ] || { mkdir -p "$shots"; shots=$(cd "$shots" && pwd); }
[ -z "$perf" ] || { command -v perf >/dev/null || { echo "--perf needs perf (linux-perf)" >&2; exit 2; }
                    mkdir -p "$perf"; perf=$(cd "$perf" && pwd); }
for b in "$build" $against; do require_built "tracelux and sonvane" "$b/host/tracelux" "$b/helper/sonvane"; done

run_rate() {  # rate build label
  local rate=$1 work
  export host="$2/host/tracelux" helper="$2/helper/sonvane" BENCH_LABEL=$3
  work=$(mktemp -d "${TMPDIR:-/tmp}/whole-program.XXXXXX")
  cat > "$work/session.pa" <<PA
load-module module-null-sink sink_name=out format=float32le rate=$rate channels=2 sink_properties=device.description=Out
set-default-sink out
PA
  # 20 s of a 1 kHz tone at -6 dBFS (a whole number of periods, so the loop is
  # seamless), or of white noise at -20 dBFS RMS, each channel its own.
  node -e '
    const [rate, file, signal] = process.argv.slice(1); const n = 20 * rate, b = Buffer.alloc(n * 4);
    const gauss = () => Math.sqrt(-2 * Math.log(1 - Math.random())) * Math.cos(2 * Math.PI * Math.random());
    const clip = (v) => Math.max(-32768, Math.min(32767, Math.round(v)));
    for (let i = 0; i < n; i++) {
      if (signal === "noise") { b.writeInt16LE(clip(3277 * gauss()), 4 * i); b.writeInt16LE(clip(3277 * gauss()), 4 * i + 2); continue; }
      const v = Math.round(16384 * Math.sin(2 * Math.PI * 1000 * i / rate));
      b.writeInt16LE(v, 4 * i); b.writeInt16LE(v, 4 * i + 2); }
    require("fs").writeFileSync(file, b);' "$rate" "$work/tone.raw" "$signal"
  export BENCH_WORK=$work BENCH_RATE=$rate
  local dbus=()
  [ "$power_saver" = off ] || dbus=(--dbus)
  bash "$here/tests/support/pulse_session.sh" --pa "$work/session.pa" -- \
    bash "$here/tests/support/xsession.sh" "${dbus[@]}" -- bash -c 'measure_rate'
  rm -rf "$work"
}

measure_rate() {
  . "$BENCH_DIR/window-session.sh"   # before the RETURN trap below, which a sourced file also sets off
  local work=$BENCH_WORK rate=$BENCH_RATE
  local ticks; ticks=$(getconf CLK_TCK)
  local player host_pid wid
  ( while :; do pacat --device=out --format=s16le --rate="$rate" --channels=2 --latency-msec=50 \
        "$work/tone.raw" 2>/dev/null || sleep 0.5; done ) &
  player=$!

  local saver=
  if [ "$power_saver" = on ]; then
    # The power saver on, on a private bus standing for the system bus.
    export DBUS_SYSTEM_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS
    mkfifo "$work/saver.in"
    "$saver_standin" power-saver < "$work/saver.in" > "$work/saver.out" 2>&1 &
    saver=$!
    exec 7> "$work/saver.in"
    local e=$((SECONDS + 10))
    until grep -q ready "$work/saver.out"; do [ $SECONDS -lt $e ] || break; sleep 0.1; done
  fi
  local host_args=($HOST_ARGS)
  "$host" "${host_args[@]}" > "$work/host.out" 2> "$work/host.err" &
  host_pid=$!
  stop_all() {
    kill "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
    [ -z "$saver" ] || { exec 7>&-; kill "$saver" 2>/dev/null || true; wait "$saver" 2>/dev/null || true; }
    local kids; kids=$(pgrep -P "$player" || true)
    kill "$player" $kids 2>/dev/null || true
    wait "$player" 2>/dev/null || true
  }
  trap stop_all RETURN

  wait_window 60 || { cat "$work/host.err" >&2; return 1; }
  local web net hlp end
  end=$((SECONDS + 30))
  until find_pids; [ -n "$web" ] && [ -n "$hlp" ]; do
    [ $SECONDS -lt $end ] || { echo "processes missing (web '$web' helper '$hlp')" >&2; return 1; }
    sleep 0.2
  done

  mapped() { xwininfo -id "$wid" | grep -q 'Map State: IsViewable'; }
  wait_map() {  # want: 0 unmapped, 1 mapped
    local e=$((SECONDS + 10))
    while [ $SECONDS -lt $e ]; do
      if mapped; then [ "$1" = 1 ] && return 0; else [ "$1" = 0 ] && return 0; fi
      sleep 0.1
    done
    echo "window did not $([ "$1" = 1 ] && echo show || echo hide)" >&2
    return 1
  }
  cpu() { cpu_ticks "$1"; }
  rss() { rss_kb "$1"; }
  measure() {  # label: CPU over $seconds
    local a=() b=() t0 t1 p
    for p in "$host_pid" "$web" "$net" "$hlp"; do a+=("$(cpu "$p")"); done
    t0=$(date +%s.%N)
    if [ -n "$perf" ]; then
      perf record -q -F 997 -g -p "$host_pid,$web" -o "$perf/$rate$BENCH_LABEL-${1// /-}.data" -- sleep "$seconds" 2>/dev/null
    else
      sleep "$seconds"
    fi
    for p in "$host_pid" "$web" "$net" "$hlp"; do b+=("$(cpu "$p")"); done
    t1=$(date +%s.%N)
    awk -v lb="$BENCH_LABEL" -v r="$rate" -v l="$1" -v hz="$ticks" -v t0="$t0" -v t1="$t1" -v load="$(cut -d' ' -f1 /proc/loadavg)" \
        -v a="${a[*]}" -v b="${b[*]}" 'BEGIN {
      split(a, x, " "); split(b, y, " "); w = t1 - t0; tot = 0
      for (i = 1; i <= 4; i++) { c[i] = 100 * (y[i] - x[i]) / hz / w; tot += c[i] }
      printf "%s %6d Hz  %-20s %6.1f %6.1f %6.1f %6.1f  %6.1f   %5s\n", lb, r, l, c[1], c[2], c[3], c[4], tot, load }'
  }
  mem_line() {  # label
    printf '%-10s %8d %8d %8d %8d\n' "$1" $(( $(rss "$host_pid") / 1024 )) $(( $(rss "$web") / 1024 )) \
      $(( $(rss "$net") / 1024 )) $(( $(rss "$hlp") / 1024 ))
  }

  local mode
  mode=$(sed -n 's/^\[host\] rendering: //p' "$work/host.err" | head -1)
  echo "# rendering: ${mode:-not stated by the host (a build without the choice paints in software)}; signal: $signal; power saver: $power_saver"
  echo "# $BENCH_LABEL $rate Hz  CPU as % of one core             host    web    net helper   total   load(1m)"
  sleep 5   # page loaded, helper streaming
  measure "before power-on"
  if [ "$power_saver" = on ] && ! grep -q '^\[host\] power saver on' "$work/host.err"; then
    echo "# note: the host has not logged the power saver on" >&2
  fi

  power_on
  click $SYSTEM_XY
  click $(view_xy spectrum)
  sleep "$warm_up"   # warm-up before the memory baseline
  find_pids
  local m0 t_m0; m0=$(mem_line start); t_m0=$(date +%s)

  local v
  for v in $views; do
    click $(view_xy "$v")
    sleep 3
    if [[ " $states " == *" visible "* ]]; then
      measure "$v visible"
      [ -z "$shots" ] || import -silent -window "$wid" "$shots/$v-$rate$BENCH_LABEL.png" 2>/dev/null || true
    fi
    [[ " $states " == *" hidden "* ]] || continue
    xdotool key super+shift+o
    wait_map 0
    sleep 3
    measure "$v hidden"
    xdotool key super+shift+o
    wait_map 1
  done

  if [ "$minutes" -gt 0 ]; then
    click $(view_xy "$soak_view")
    echo "# soak: $soak_view view, $minutes min; resident MB   host      web      net   helper"
    local i
    for i in $(seq 1 "$minutes"); do
      sleep 60
      mem_line "min $i"
    done
  fi

  local m1 t_m1; m1=$(mem_line end); t_m1=$(date +%s)
  echo "# resident MB             host      web      net   helper"
  echo "$m0"
  echo "$m1"
  awk -v a="$m0" -v b="$m1" -v s="$((t_m1 - t_m0))" 'BEGIN {
    split(a, x, " +"); split(b, y, " +"); m = s / 60
    printf "MB/min     %8.1f %8.1f %8.1f %8.1f   (over %.1f min)\n", (y[2]-x[2])/m, (y[3]-x[3])/m, (y[4]-x[4])/m, (y[5]-x[5])/m, m }'
  grep -q 'IsViewable' <(xwininfo -id "$wid") || echo "note: window left hidden" >&2
}

export -f measure_rate
export shots seconds minutes views states warm_up soak_view signal power_saver saver_standin perf
export HOST_ARGS="${host_args[*]}"
export BENCH_DIR="$here/bench"
echo "whole program, $(nproc) cores; uptime: $(uptime)"
if [ -n "$against" ]; then
  echo "# A: $build"
  echo "# B: $against"
fi
for r in $rates; do
  for i in $(seq 1 "$rounds"); do
    if [ -n "$against" ]; then
      run_rate "$r" "$build" A
      run_rate "$r" "$against" B
    else
      run_rate "$r" "$build" ""
    fi
  done
done
if [ -n "$peers" ]; then
  [ "$peers" != all ] || peers=
  echo "# peers right after, ${seconds} s each; uptime: $(uptime)"
  # shellcheck disable=SC2086
  bash "$peer_meters" "$seconds" $peers || true   # its status is that of its last kill, not of a measurement
fi
