#!/usr/bin/env bash
# The real host with its helper, in a private X session and sound server: the
# helper records nothing until the page is powered on with System chosen;
# then the sound server lists the system capture and the page's own
# generator playback under the analyzer's name and icon.
#   tests/host/sound_identity_test.sh <path to tracelux> <application id>
# Run inside tests/support/xsession.sh and tests/support/pulse_session.sh;
# the helper is found beside the host.
set -uo pipefail
host=$1
app_id=$2
. "$(dirname "$0")/../support/checks.sh"
. "$(dirname "$0")/../support/window.sh"

"$host" > "$XSESSION_TMP/host.out" 2> "$XSESSION_TMP/host.err" &
pid=$!
cleanup() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
trap cleanup EXIT

check "window appears" wait_for 30 find_window
[ -n "${wid:-}" ] || { cat "$XSESSION_TMP/host.err"; exit 1; }

# The properties of the one stream of `pactl list <kind>` whose media.name is $2.
stream() { pactl list "$1" | awk -v want="media.name = \"$2\"" '
  /^(Source Output|Sink Input) #/ { if (found) exit; block = "" }
  { block = block $0 "\n"; if (index($0, want)) found = 1 }
  END { if (found) printf "%s", block }'; }
listed() { [ -n "$(stream "$1" "$2")" ]; }
same_app() {
  local props
  props=$(stream "$1" "$2")
  grep -q 'application.name = "TRACELUX"' <<<"$props" &&
    grep -q "application.icon_name = \"$app_id\"" <<<"$props"
}

# Idle until asked: give the helper time to start, then nothing of ours records.
sleep 3
no_capture() { ! pactl list source-outputs | grep -q 'application.name = "TRACELUX"'; }
check "before POWER ON nothing records" no_capture

# POWER ON (clicked until the LIVE lamp lights), then the tone to the output.
powered() {
  xdotool mousemove --window "$wid" 450 209 click 1
  sleep 0.5
  live_dot_lit
}
check "POWER ON" wait_for 40 powered
# SYSTEM, the first source button, clicked until its capture is listed.
system_on() {
  listed source-outputs "System capture" && return 0
  xdotool mousemove --window "$wid" 44 449 click 1
  sleep 1
  listed source-outputs "System capture"
}
check "the helper's system capture is listed" wait_for 30 system_on
check "the system capture is the analyzer's" same_app source-outputs "System capture"
xdotool mousemove --window "$wid" 97 449 click 1  # back to Gen
sleep 0.3
xdotool mousemove --window "$wid" 78 534 click 1  # Tone on
sleep 0.3
xdotool mousemove --window "$wid" 52 574 click 1  # Monitor
playback() { pactl list sink-inputs | grep -q 'application.process.binary = "WebKitWebProcess"'; }
check "the page plays to the sound server" wait_for 20 playback
web_stream() { pactl list sink-inputs | awk '/^Sink Input #/ { b = "" } { b = b $0 "\n" } /WebKitWebProcess/ { print b; exit }'; }
props=$(web_stream)
check "the page's playback carries the name TRACELUX" grep -q 'application.name = "TRACELUX"' <<<"$props"
check "and the icon name" grep -q "application.icon_name = \"$app_id\"" <<<"$props"
[ $fails = 0 ] || { echo "--- host stderr"; cat "$XSESSION_TMP/host.err"; pactl list sink-inputs; pactl list source-outputs; }
finish
