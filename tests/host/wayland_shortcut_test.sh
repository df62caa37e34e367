#!/usr/bin/env bash
# The global shortcut on a (simulated) Wayland session: XDG_SESSION_TYPE and
# WAYLAND_DISPLAY say Wayland, the window still goes to the X server.
#   1. A stand-in desktop portal binds the shortcut: its Activated signal
#      toggles the window, and no hint is shown.
#   2. The portal refuses, and 3. there is no portal: the hint line says once
#      that the desktop does not let programs take global keys.
#   tests/host/wayland_shortcut_test.sh <tracelux> <portal_standin>
# Run inside tests/support/xsession.sh (without --dbus: the test runs its own
# session bus, one that starts no services, so no real portal can answer).
set -uo pipefail
host=$(readlink -f "$1")
standin=$(readlink -f "$2")
. "$(dirname "$0")/../support/checks.sh"
. "$(dirname "$0")/../support/window.sh"
T=$XSESSION_TMP

. "$(dirname "$0")/../support/quiet_bus.sh"
quiet_bus "$T" || exit 1
export XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-simulated

mkdir -p "$T/app"
cp "$host" "$T/app/tracelux"  # no helper beside it: not needed here
pid=""
portal=""
cleanup() { kill $pid $portal $bus_pid 2>/dev/null; wait 2>/dev/null; }
trap cleanup EXIT
bus_up() { [ -S "$XDG_RUNTIME_DIR/bus" ]; }
check "private session bus" wait_for 10 bus_up

start() {  # <name>: starts the host, waits for its painted window
  "$T/app/tracelux" > "$T/$1.out" 2> "$T/$1.err" &
  pid=$!
  check "$1: window appears" wait_for 60 find_window
  check "$1: page painted" wait_for 60 painted
}
stop() {
  timeout 10 wmctrl -i -c "$wid"
  check "closing the window ends the program" wait_for 20 gone "$pid"
}
HINT='does not let programs take global keys'

# 1. The portal binds the shortcut.
"$standin" > "$T/standin.out" 2> "$T/standin.err" &
portal=$!
ready() { grep -qx ready "$T/standin.out"; }
check "stand-in portal is on the bus" wait_for 20 ready
start portal
check "the host logs a Wayland session" grep -q '^\[host\] Wayland session (XDG_SESSION_TYPE=wayland' "$T/portal.err"
bound() { grep -qxE 'bound toggle-window (LOGO\+SHIFT|SHIFT\+LOGO)\+o' "$T/standin.out"; }
check "it asks the portal for Super+Shift+O" wait_for 20 bound
said_bound() { grep -q 'bound through the desktop portal' "$T/portal.err"; }
check "and logs that the portal bound it" wait_for 10 said_bound
press() { gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
  --method org.tracelux.Test.PortalControl.Press > /dev/null; }
press
check "the portal's Activated hides the window" wait_for 10 unmapped
press
check "and shows it again" wait_for 10 mapped
check "no hint about global keys" bash -c "! grep -q '$HINT' '$T/portal.err'"
check "the hint line drawn" wait_for 30 hint_settled "$T/hint-plain.png"
stop
kill "$portal"; wait "$portal" 2>/dev/null; portal=""

# 2. The portal refuses; 3. there is none.
for case in refused none; do
  if [ "$case" = refused ]; then
    "$standin" --refuse > "$T/standin.out" 2> "$T/standin.err" &
    portal=$!
    check "stand-in portal (refusing) is on the bus" wait_for 20 ready
  fi
  start "$case"
  said() { grep -q "no global shortcut through the desktop portal" "$T/$case.err"; }
  check "$case: the host logs why there is no shortcut" wait_for 20 said
  check "$case: the hint is said once" [ "$(grep -c "$HINT" "$T/$case.err")" = 1 ]
  check "$case: it names the command to bind" grep -q 'tracelux --toggle' "$T/$case.err"
  [ "$case" = refused ] && check "refused: the portal was asked" grep -q '^refused toggle-window' "$T/standin.out"
  check "$case: the hint line shows it" wait_for 60 hint_differs "$T/hint-now.png" "$T/hint-plain.png"
  stop
  [ -n "$portal" ] && { kill "$portal"; wait "$portal" 2>/dev/null; portal=""; }
done
[ $fails = 0 ] || { for f in portal refused none; do echo "--- $f"; cat "$T/$f.err"; done; }
finish
