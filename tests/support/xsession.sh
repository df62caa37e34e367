#!/usr/bin/env bash
# Runs a command in a private X session: Xvfb on a free display, openbox as
# window manager, and private XDG folders under a temporary directory.
#   tests/support/xsession.sh [--no-wm] [--dbus] [--size WxH] -- command [args...]
# Exports DISPLAY, XSESSION_TMP (the temporary folder, removed afterwards),
# HOME and the XDG_* folders; with --dbus also DBUS_SESSION_BUS_ADDRESS of a
# private session bus (without it there is no session bus at all). The
# command's exit status is returned.
set -euo pipefail

wm=1
dbus=0
size=1280x900
while [ $# -gt 0 ]; do
  case "$1" in
    --no-wm) wm=0; shift ;;
    --dbus) dbus=1; shift ;;
    --size) size=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--no-wm] [--dbus] [--size WxH] -- command [args...]" >&2; exit 2; }

XSESSION_TMP=$(mktemp -d "${TMPDIR:-/tmp}/xsession.XXXXXX")
export XSESSION_TMP
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$XSESSION_TMP"
}
trap cleanup EXIT

# Xvfb picks a free display number and writes it to fd 3.
exec 3> "$XSESSION_TMP/display"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset > "$XSESSION_TMP/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 1 200); do
  [ -s "$XSESSION_TMP/display" ] && break
  sleep 0.05
done
[ -s "$XSESSION_TMP/display" ] || { echo "xsession: Xvfb did not start" >&2; cat "$XSESSION_TMP/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$XSESSION_TMP/display")"

export HOME="$XSESSION_TMP/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache" XDG_CONFIG_HOME="$HOME/.config"
export XDG_RUNTIME_DIR="$XSESSION_TMP/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

if [ "$dbus" = 1 ]; then
  dbus-daemon --session --address="unix:path=$XDG_RUNTIME_DIR/bus" --nofork --nopidfile \
    > "$XSESSION_TMP/dbus.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 200); do
    [ -S "$XDG_RUNTIME_DIR/bus" ] && break
    sleep 0.05
  done
  [ -S "$XDG_RUNTIME_DIR/bus" ] || { echo "xsession: dbus-daemon did not start" >&2; cat "$XSESSION_TMP/dbus.log" >&2; exit 1; }
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
fi

if [ "$wm" = 1 ]; then
  openbox --sm-disable > "$XSESSION_TMP/openbox.log" 2>&1 &
  pids+=($!)
  # The window manager is ready once it has claimed the screen.
  for _ in $(seq 1 200); do
    wmctrl -m > /dev/null 2>&1 && break
    sleep 0.05
  done
fi

set +e
"$@"
status=$?
set -e
exit $status
