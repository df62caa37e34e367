#!/usr/bin/env bash
# The real host (display probe build) with the real helper:
# - forced onto the GPU path (llvmpipe here) and in software, every view shows
#   the same picture to within a fuzz, and the page draws at that path's pace;
# - the desktop's power saver, through a stand-in power-profiles service on a
#   private bus (standing for the system bus), slows the drawing to 10 frames
#   a second and stills the flicker; off, the normal pace returns;
# - GTK's animations off: the page prefers reduced motion, the flicker stands.
#   rendering_test.sh <display probe host> <helper> <power profiles stand-in>
# Run under tests/support/pulse_session.sh and tests/support/xsession.sh --dbus.
set -uo pipefail
probe_host=$1 helper=$2 standin=$3
. "$(dirname "$0")/../support/host_session.sh"
. "$(dirname "$0")/../support/probe_page.sh"
. "$(dirname "$0")/../../bench/window-session.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/rendering.XXXXXX")
shots=${TRACELUX_SCREENSHOT_DIR:-$work/shots}
mkdir -p "$shots"
host_pid= saver=
cleanup() {
  stop_host
  [ -n "$saver" ] && { exec 7>&-; kill "$saver" 2>/dev/null; wait "$saver" 2>/dev/null; }
  rm -rf "$work"
}
trap cleanup EXIT

# The power-profiles service stands on the private bus, read as the system bus.
export DBUS_SYSTEM_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS
mkfifo "$work/saver.in"
"$standin" balanced < "$work/saver.in" > "$work/saver.out" 2>&1 &
saver=$!
exec 7> "$work/saver.in"
standin_ready() { grep -q ready "$work/saver.out"; }
check "stand-in power-profiles service on the bus" wait_for 10 standin_ready || { cat "$work/saver.out"; exit 1; }

mkdir -p "$work/bin"
cp "$probe_host" "$work/bin/tracelux"
ln -s "$helper" "$work/bin/sonvane"
run=0
start() {  # host arguments...
  run=$((run + 1))
  : > "$work/host.err"
  (cd "$work" && exec "$work/bin/tracelux" "$@" 2> "$work/host.err") &
  host_pid=$!
}
stop_host() {
  [ -n "$host_pid" ] || return 0
  kill "$host_pid" 2>/dev/null; wait "$host_pid" 2>/dev/null
  host_pid=
  # a new instance must not find the old one's name still on the bus
  wait_for 10 bus_free || echo "# the last instance's name is still on the bus"
}
# No name of the program's (its application id, of any build) is on the session bus.
bus_free() {
  ! dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames 2>/dev/null |
    grep -qi tracelux
}
probe_reports "$work/host.err" PROBE-DISPLAY
field_is() { is "$@"; }
up() {  # what
  wait_for 60 find_window || { echo "# no window ($1)"; cat "$work/host.err"; return 1; }
  wait_for 90 reported || { echo "# no report from the page ($1)"; cat "$work/host.err"; return 1; }
  check "$1: page powers on" power_on || { cat "$work/host.err"; return 1; }
}
# The window shows the page (its LIVE dot lit) and the page draws: WebKit's
# compositing on a software rasteriser can take long to come up on a busy machine.
frames_grow() { local f; f=$(field frames); sleep 0.6; [ "$(field frames)" -gt "$f" ]; }
live_shown() { [ "$(pixel $DOT_XY)" = "$LIVE_COLOUR" ]; }
showing() {  # what
  check "$1: the window shows the powered page" wait_for 120 live_shown
  check "$1: the page draws" wait_for 60 frames_grow
}
frames_above() { [ "$(field frames)" -gt "$1" ]; }
# No frame drawn over a second.
frames_settled() { local f; f=$(field frames); sleep 1; [ "$(field frames)" = "$f" ]; }
# Frames drawn over about 3 s, as frames a second by the page's own clock
# (the reports' times, so a late report does not count as a longer span).
frames_in_3s() {
  local a t0 b t1
  read -r a t0 <<< "$(field frames) $(field t)"
  sleep 3
  read -r b t1 <<< "$(field frames) $(field t)"
  awk -v f=$((b - a)) -v ms=$((t1 - t0)) 'BEGIN { printf "%.1f", (ms > 0 ? f * 1000 / ms : 0) }'
}
# The flicker's distinct alphas over 2 s of reports.
flicker_levels() {
  local i seen=()
  for i in $(seq 1 10); do seen+=("$(field flick)"); sleep 0.2; done
  printf '%s\n' "${seen[@]}" | sort -u | wc -l
}
within() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v >= lo && v <= hi) }'; }

# Every view, still (nothing played), as the window shows it.
shoot() {  # prefix
  local v
  for v in scope spectrum phase levels harmonics; do
    local f0; f0=$(field frames)
    click $(xy "$v")
    # the new view drawn: a few frames, or a still picture's few and then none
    wait_for 30 frames_above "$f0" || echo "# $1 $v: nothing drawn"
    drawn() { [ "$(field frames)" -ge $((f0 + 6)) ] || frames_settled; }
    wait_for 30 drawn || echo "# $1 $v: few frames drawn"
    # the glow's persistence fades for a while after a change of view: this
    # paces the picture, both paths alike
    sleep 2
    import -silent -window "$wid" "$shots/$1-$v.png" 2>/dev/null
  done
  click $(xy scope)
}

# 1. Software, as chosen by the user.
start --rendering=software
up "software" || exit 1
check "log says software and why" grep -q '^\[host\] rendering: software (software as --rendering asks)' "$work/host.err"
check "page paints at the software pace" wait_for 10 field_is drawms 50
check "page told software rendering" field_is render software
showing "software"
shoot software
stop_host

# 2. Forced onto the GPU path.
start --rendering=gpu
up "gpu" || exit 1
check "log says gpu and why" grep -q '^\[host\] rendering: gpu (gpu as --rendering asks)' "$work/host.err"
check "page paints at the GPU pace" wait_for 10 field_is drawms 33
check "page told GPU rendering" field_is render gpu
showing "gpu"
f=$(frames_in_3s)
check "GPU path draws, at most 30 a second ($f a second)" within "$f" 1 35
shoot gpu
for v in scope spectrum phase levels harmonics; do
  d=$(compare -metric RMSE -fuzz 8% "$shots/software-$v.png" "$shots/gpu-$v.png" null: 2>&1 | sed -n 's/.*(\([0-9.e-]*\)).*/\1/p')
  check "$v: GPU path looks as software (normalised RMSE ${d:-?})" awk -v d="${d:-1}" 'BEGIN { exit !(d < 0.03) }'
done

# 3. The power saver, on and off, while the window draws.
check "power saver off at start" field_is saver 0
echo power-saver >&7
check "power saver on reaches the page" wait_for 10 field_is saver 1
check "power saver: pace 10 a second" field_is drawms 100
check "log says the power saver is on" grep -q '^\[host\] power saver on' "$work/host.err"
sleep 0.5
f=$(frames_in_3s)
check "power saver: at most 10 frames a second ($f a second)" within "$f" 0.3 12
check "power saver: the flicker stands still" [ "$(flicker_levels)" = 1 ]
echo balanced >&7
check "power saver off reaches the page" wait_for 10 field_is saver 0
check "power saver off: GPU pace again" field_is drawms 33
check "power saver off: the flicker moves again" [ "$(flicker_levels)" -gt 1 ]
stop_host

# 4. The power saver already on at start; auto rendering finds llvmpipe: software.
echo power-saver >&7
start
up "auto" || exit 1
# (a probe slowed past its time limit by a busy machine also means software;
# the reason the log gives is printed)
echo "# $(grep -a '^\[host\] rendering' "$work/host.err")"
check "llvmpipe: the page is told software rendering" wait_for 10 field_is render software
check "power saver on at start: pace 10 a second" wait_for 10 field_is drawms 100
echo balanced >&7
check "power saver off: software pace" wait_for 10 field_is drawms 50
stop_host

# 5. GTK's animations off: WebKit has the page prefer reduced motion, and the
# flicker stands still.
mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
printf '[Settings]\ngtk-enable-animations=0\n' > "$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
start --rendering=software
up "reduced motion" || exit 1
check "GTK animations off: page prefers reduced motion" wait_for 10 field_is rm 1
check "reduced motion: the flicker stands still" [ "$(flicker_levels)" = 1 ]
f=$(frames_in_3s)
check "reduced motion: the traces still draw ($f a second)" within "$f" 0.3 24
stop_host

[ "$fails" = 0 ] || { echo "--- host stderr"; grep -av 'PROBE-DISPLAY ' "$work/host.err" | tail -n 40; report; }
finish
