#!/usr/bin/env bash
# Runs a command against a private PulseAudio daemon in a temporary folder.
#   tests/support/pulse_session.sh [--pa FILE] -- command [args...]
# The daemon runs as the current user (root works too) with its own runtime,
# state and config folders, and is stopped afterwards whatever happens. The
# command sees PULSE_SERVER, PULSE_RUNTIME_PATH, PULSE_STATE_PATH, HOME, the
# XDG_* folders and PULSE_SESSION_TMP (the temporary folder). The command's
# exit status is returned.
#
# The daemon loads the devices of tests/support/sound_devices.pa, or the lines
# of --pa FILE instead (module-native-protocol-unix is always loaded).
#
# Inside a session, a test can crash and restart the daemon:
#   tests/support/pulse_session.sh kill     SIGKILL, as if the server crashed
#   tests/support/pulse_session.sh start    start it again with the same setup
set -euo pipefail

start_daemon() {
  local T=$PULSE_SESSION_TMP
  rm -f "$PULSE_RUNTIME_PATH/pid"
  # The session's own folders, also when a nested session (xsession.sh) changed them.
  HOME="$T/home" XDG_CONFIG_HOME="$T/home/.config" XDG_RUNTIME_DIR="$T/run" \
  pulseaudio -n -F "$T/session.pa" --exit-idle-time=-1 --daemonize=no \
    --log-target="file:$T/pulse.log" > /dev/null 2>&1 < /dev/null &
  echo $! > "$T/daemon.pid"
  for _ in $(seq 1 200); do
    pactl info > /dev/null 2>&1 && return 0
    kill -0 "$(cat "$T/daemon.pid")" 2> /dev/null || break
    sleep 0.05
  done
  echo "pulse_session: the daemon did not start; its log:" >&2
  cat "$T/pulse.log" >&2 || true
  return 1
}

kill_daemon() {
  local pid
  pid=$(cat "$PULSE_SESSION_TMP/daemon.pid" 2> /dev/null || true)
  [ -n "$pid" ] || return 0
  kill "-${1:-KILL}" "$pid" 2> /dev/null || true
  for _ in $(seq 1 200); do
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.05
  done
  kill -KILL "$pid" 2> /dev/null || true
  rm -f "$PULSE_RUNTIME_PATH/pid" "$PULSE_SESSION_TMP/daemon.pid"
}

case "${1:-}" in
  kill|start)
    [ -n "${PULSE_SESSION_TMP:-}" ] || { echo "pulse_session: $1 works only inside a session" >&2; exit 2; }
    if [ "$1" = kill ]; then kill_daemon KILL; else start_daemon; fi
    exit 0 ;;
esac

pa=""
while [ $# -gt 0 ]; do
  case "$1" in
    --pa) pa=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--pa FILE] -- command [args...]" >&2; exit 2; }

PULSE_SESSION_TMP=$(mktemp -d "${TMPDIR:-/tmp}/pulse_session.XXXXXX")
export PULSE_SESSION_TMP
trap 'kill_daemon TERM; rm -rf "$PULSE_SESSION_TMP"' EXIT

T=$PULSE_SESSION_TMP
export HOME="$T/home" XDG_RUNTIME_DIR="$T/run" PULSE_RUNTIME_PATH="$T/run/pulse" PULSE_STATE_PATH="$T/state"
export XDG_CONFIG_HOME="$T/home/.config" XDG_DATA_HOME="$T/home/.local/share" XDG_CACHE_HOME="$T/home/.cache"
export PULSE_SERVER="unix:$T/run/pulse/native" SOUND_SESSION=pulseaudio
unset PULSE_SINK PULSE_SOURCE PULSE_COOKIE DBUS_SESSION_BUS_ADDRESS
mkdir -p "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH" "$XDG_CONFIG_HOME/pulse" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'default-sample-format = float32le\ndefault-sample-rate = 48000\nexit-idle-time = -1\nflat-volumes = no\n' \
  > "$XDG_CONFIG_HOME/pulse/daemon.conf"
printf 'autospawn = no\n' > "$XDG_CONFIG_HOME/pulse/client.conf"

{
  echo "load-module module-native-protocol-unix auth-anonymous=1 socket=$T/run/pulse/native"
  cat "${pa:-$(dirname "$0")/sound_devices.pa}"
} > "$T/session.pa"

start_daemon

set +e
"$@"
status=$?
set -e
exit $status
