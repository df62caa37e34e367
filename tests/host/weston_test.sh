#!/usr/bin/env bash
# The host on a real Wayland compositor: Weston's headless backend with
# XWayland, a private session bus without any desktop portal. The host must
# know the session for a Wayland one, say once that the desktop gives no
# global keys, and still hide and show its window for tracelux --toggle.
#   tests/host/weston_test.sh <tracelux>
# Skipped (status 77) where Weston or XWayland is not installed.
set -uo pipefail
host=$(readlink -f "$1")
. "$(dirname "$0")/../support/checks.sh"
. "$(dirname "$0")/../support/window.sh"
command -v weston > /dev/null && command -v Xwayland > /dev/null || { echo "skipped: weston or Xwayland not installed"; exit 77; }

T=$(mktemp -d "${TMPDIR:-/tmp}/weston-test.XXXXXX")
export HOME="$T/home" XDG_RUNTIME_DIR="$T/run"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache" XDG_CONFIG_HOME="$HOME/.config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$T"
}
trap cleanup EXIT

weston --backend=headless-backend.so --xwayland --socket=wayland-test --idle-time=0 > "$T/weston.log" 2>&1 &
pids+=($!)
# Weston names the X display it listens on.
xdisplay() { grep -o 'xserver listening on display :[0-9]*' "$T/weston.log" | grep -o ':[0-9]*$'; }
check "weston with XWayland is up" wait_for 30 xdisplay
[ -n "$(xdisplay)" ] || { cat "$T/weston.log"; finish; exit 1; }
export WAYLAND_DISPLAY=wayland-test DISPLAY=$(xdisplay) XDG_SESSION_TYPE=wayland

# A private session bus that starts nothing on demand, so that no desktop
# portal installed on this machine answers: the session of a desktop without
# one, as on GNOME.
. "$(dirname "$0")/../support/quiet_bus.sh"
quiet_bus "$T"
pids+=($bus_pid)
bus_up() { [ -S "$XDG_RUNTIME_DIR/bus" ]; }
check "private session bus" bus_up

mkdir -p "$T/app"
cp "$host" "$T/app/tracelux"
"$T/app/tracelux" > "$T/host.out" 2> "$T/host.err" &
pid=$!
pids+=($pid)
check "the window opens on XWayland" wait_for 90 find_window
check "the host logs a Wayland session" grep -q '^\[host\] Wayland session (XDG_SESSION_TYPE=wayland, WAYLAND_DISPLAY=wayland-test' "$T/host.err"
hinted() { grep -q 'does not let programs take global keys' "$T/host.err"; }
check "and says the desktop gives no global keys" wait_for 30 hinted
check "once" [ "$(grep -c 'does not let programs take global keys' "$T/host.err")" = 1 ]
timeout 30 "$T/app/tracelux" --toggle; st=$?
check "tracelux --toggle: status 0" [ "$st" = 0 ]
check "it hides the window" wait_for 10 unmapped
timeout 30 "$T/app/tracelux" --toggle
check "and shows it again" wait_for 10 mapped
[ $fails = 0 ] || { echo "--- host"; cat "$T/host.err"; echo "--- weston"; tail -20 "$T/weston.log"; }
finish
