#!/usr/bin/env bash
# The real host with its helper, in a private X session and sound server: the
# helper records nothing until the page is powered on with System chosen;
# then the sound server lists the system capture and the page's own
# generator playback under the analyzer's name and icon.
#   tests/host/sound_identity_test.sh <session probe host> <helper> <application id>
# Run inside tests/support/xsession.sh and tests/support/pulse_session.sh.
set -uo pipefail
probe_host=$(readlink -f "$1") helper=$(readlink -f "$2") app_id=$3
. "$(dirname "$0")/../support/host_session.sh"
. "$(dirname "$0")/../support/probe_page.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/sound-identity.XXXXXX")
host_pid=
cleanup() {
  end_host
  rm -rf "$work"
}
trap cleanup EXIT

start_host "$probe_host" "$helper" "$work"
probe_reports "$work/host.err" SESSION
page_up "$work/host.err"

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

# Idle until asked: the helper has started and said that it captures nothing.
check "the helper is idle" wait_for 30 is capture idle
no_capture() { ! pactl list source-outputs | grep -q 'application.name = "TRACELUX"'; }
check "before POWER ON nothing records" no_capture

check "POWER ON" power_on
# SYSTEM, clicked until its capture is listed.
system_on() { listed source-outputs "System capture" || { click_to src system system 1; false; }; }
check "the helper's system capture is listed" wait_for 30 system_on
check "the system capture is the analyzer's" same_app source-outputs "System capture"
# Back to Gen, the tone on and sent to the output, each clicked until the page says so.
check "Gen chosen" wait_for 20 click_to src gen gen
check "tone on" toggle_to tone true tone
check "Monitor on" toggle_to monitor true monitor
playback() { pactl list sink-inputs | grep -q 'application.process.binary = "WebKitWebProcess"'; }
check "the page plays to the sound server" wait_for 20 playback
web_stream() { pactl list sink-inputs | awk '/^Sink Input #/ { b = "" } { b = b $0 "\n" } /WebKitWebProcess/ { print b; exit }'; }
props=$(web_stream)
check "the page's playback carries the name TRACELUX" grep -q 'application.name = "TRACELUX"' <<<"$props"
check "and the icon name" grep -q "application.icon_name = \"$app_id\"" <<<"$props"
[ $fails = 0 ] || { echo "--- host stderr"; grep -av 'SESSION {' "$work/host.err"; pactl list sink-inputs; pactl list source-outputs; }
finish
