#!/usr/bin/env bash
# Runs a command against a private PipeWire session with its PulseAudio
# server, in a temporary folder: the same interface and the same devices as
# tests/support/pulse_session.sh, so that a test runs unchanged on both.
#   tests/support/pipewire_session.sh [--pa FILE] -- command [args...]
# The session: a private session bus (dbus-daemon; without it WirePlumber
# ends and nothing gets linked), pipewire, wireplumber and pipewire-pulse,
# with private runtime (mode 700), state and config folders; stopped
# afterwards whatever happens. The command sees PULSE_SERVER,
# PULSE_RUNTIME_PATH, PULSE_STATE_PATH, HOME, the XDG_* folders,
# PIPEWIRE_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS, PULSE_SESSION_TMP (the
# temporary folder) and SOUND_SESSION=pipewire. The command's exit status is
# returned.
#
# The devices are made with pactl from the lines of sound_devices.pa (the
# same as pulse_session.sh's) or of --pa FILE: each line is a pactl command
# (load-module ..., set-default-sink ...). The graph runs at the rate of the
# first "rate=" in those lines (48000 without one).
#
# Inside a session, a test can crash and restart the sound server:
#   tests/support/pipewire_session.sh kill     SIGKILL to pipewire, wireplumber and pipewire-pulse
#   tests/support/pipewire_session.sh start    start them again with the same setup
set -euo pipefail

wait_until() {  # tries(0.05 s each) command...
  local n=$1; shift
  for _ in $(seq 1 "$n"); do "$@" && return 0; sleep 0.05; done
  return 1
}

# Runs a daemon (in the background: it replaces the subshell, so that $! is
# its pid) in the session's own folders and bus, also when a nested
# session (xsession.sh) changed them.
session_env() {
  local T=$PULSE_SESSION_TMP
  exec env HOME="$T/home" XDG_CONFIG_HOME="$T/home/.config" XDG_DATA_HOME="$T/home/.local/share" \
    XDG_STATE_HOME="$T/home/.local/state" XDG_CACHE_HOME="$T/home/.cache" XDG_RUNTIME_DIR="$T/run" \
    PIPEWIRE_RUNTIME_DIR="$T/run" DBUS_SESSION_BUS_ADDRESS="unix:path=$T/run/bus" "$@"
}

start_daemon() {
  local T=$PULSE_SESSION_TMP
  rm -f "$T/run/pipewire-0" "$T/run/pipewire-0.lock"
  session_env pipewire > "$T/pipewire.log" 2>&1 < /dev/null &
  echo $! > "$T/pipewire.pid"
  wait_until 200 test -S "$T/run/pipewire-0" ||
    { echo "pipewire_session: pipewire did not start; its log:" >&2; cat "$T/pipewire.log" >&2; return 1; }
  session_env wireplumber > "$T/wireplumber.log" 2>&1 < /dev/null &
  echo $! > "$T/wireplumber.pid"
  session_env pipewire-pulse > "$T/pipewire-pulse.log" 2>&1 < /dev/null &
  echo $! > "$T/pipewire-pulse.pid"
  wait_until 200 pactl info > /dev/null 2>&1 ||
    { echo "pipewire_session: pipewire-pulse did not answer; its log:" >&2; cat "$T/pipewire-pulse.log" >&2; return 1; }
  local line
  while IFS= read -r line; do
    case "$line" in ''|'#'*) continue ;; esac
    # A device just made can take a moment to be known (set-default-* then fails).
    wait_until 100 eval "pactl $line > /dev/null 2>&1" ||
      { echo "pipewire_session: failed: pactl $line" >&2; eval "pactl $line" >&2; return 1; }
  done < "$T/session.pa"
  # Ready once the default sink is known by the server.
  local sink
  sink=$(sed -n 's/^set-default-sink \([^ ]*\).*/\1/p' "$T/session.pa" | tail -n1)
  [ -z "$sink" ] || wait_until 200 sh -c "pactl get-default-sink 2>/dev/null | grep -qx '$sink'" ||
    { echo "pipewire_session: the default sink $sink did not come up" >&2; return 1; }
}

kill_daemon() {
  local name pid
  for name in pipewire-pulse wireplumber pipewire; do
    pid=$(cat "$PULSE_SESSION_TMP/$name.pid" 2> /dev/null || true)
    [ -n "$pid" ] || continue
    kill "-${1:-KILL}" "$pid" 2> /dev/null || true
    wait_until 200 sh -c "! kill -0 $pid 2>/dev/null" || kill -KILL "$pid" 2> /dev/null || true
    rm -f "$PULSE_SESSION_TMP/$name.pid"
  done
  rm -f "$PULSE_RUNTIME_PATH/pid"
}

case "${1:-}" in
  kill|start)
    [ -n "${PULSE_SESSION_TMP:-}" ] || { echo "pipewire_session: $1 works only inside a session" >&2; exit 2; }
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

PULSE_SESSION_TMP=$(mktemp -d "${TMPDIR:-/tmp}/pipewire_session.XXXXXX")
export PULSE_SESSION_TMP
dbus_pid=
cleanup() {
  kill_daemon TERM
  [ -z "$dbus_pid" ] || { kill "$dbus_pid" 2> /dev/null; wait "$dbus_pid" 2> /dev/null; } || true
  rm -rf "$PULSE_SESSION_TMP"
}
trap cleanup EXIT

T=$PULSE_SESSION_TMP
export HOME="$T/home" XDG_RUNTIME_DIR="$T/run" PULSE_RUNTIME_PATH="$T/run/pulse" PULSE_STATE_PATH="$T/state"
export XDG_CONFIG_HOME="$T/home/.config" XDG_DATA_HOME="$T/home/.local/share" XDG_CACHE_HOME="$T/home/.cache"
export XDG_STATE_HOME="$T/home/.local/state"
export PIPEWIRE_RUNTIME_DIR="$XDG_RUNTIME_DIR" PULSE_SERVER="unix:$T/run/pulse/native" SOUND_SESSION=pipewire
unset PULSE_SINK PULSE_SOURCE PULSE_COOKIE DBUS_SESSION_BUS_ADDRESS PIPEWIRE_REMOTE
mkdir -p "$XDG_RUNTIME_DIR" "$PULSE_STATE_PATH" "$XDG_CONFIG_HOME/pulse" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" \
  "$XDG_STATE_HOME" "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'autospawn = no\n' > "$XDG_CONFIG_HOME/pulse/client.conf"

{
  cat "${pa:-$(dirname "$0")/sound_devices.pa}"
} | grep -v 'module-native-protocol-unix' > "$T/session.pa" || true

rate=$(grep -o 'rate=[0-9]*' "$T/session.pa" | head -n1 | cut -d= -f2)
cat > "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/10-rate.conf" <<CONF
context.properties = {
    default.clock.rate = ${rate:-48000}
    default.clock.allowed-rates = [ ${rate:-48000} ]
}
CONF

dbus-daemon --session --address="unix:path=$XDG_RUNTIME_DIR/bus" --nofork --nopidfile > "$T/dbus.log" 2>&1 &
dbus_pid=$!
wait_until 200 test -S "$XDG_RUNTIME_DIR/bus" ||
  { echo "pipewire_session: dbus-daemon did not start" >&2; cat "$T/dbus.log" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"

start_daemon

set +e
"$@"
status=$?
set -e
exit $status
