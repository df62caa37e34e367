#!/usr/bin/env bash
# The real window, the real helper and a private sound server, as a user
# meets them (the sound-session build of the host, probe/session_probe.js):
#  - Before POWER ON, and while Gen is the source, nothing records: the
#    server lists no capture stream. System records.
#  - An input device plugged in while the page runs appears in the list; when
#    the chosen input goes away the page shows System, which is what is then
#    analysed, and lists the device no more; when it comes back Live Input
#    is shown again.
#   sound_session_test.sh <probe host> <helper>
# Run under tests/support/xsession.sh inside tests/support/pulse_session.sh.
set -uo pipefail
probe_host=$(readlink -f "$1") helper=$(readlink -f "$2")
. "$(dirname "$0")/../support/host_session.sh"
. "$(dirname "$0")/../support/probe_page.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/sound-session.XXXXXX")
host_pid=
cleanup() {
  end_host
  rm -rf "$work"
}
trap cleanup EXIT

start_host "$probe_host" "$helper" "$work"
probe_reports "$work/host.err" SESSION
# Capture streams of programs (the session's remapped input device has a
# stream of its own inside the server, which is no program recording).
recording() { pactl list short source-outputs 2>/dev/null | grep -v module-remap-source | grep -q .; }
silent() { ! recording; }
who_records() { recording && echo "# recording: $(pactl list source-outputs | grep -E 'application.name|media.name|Driver' | tr -s ' \t' ' ')"; }
listed() { field options | grep -qF "\"$1\""; }
choose() { click_to src "$1" "$1"; }

page_up "$work/host.err"
wait_for 20 listed mic
# The helper has started and said that it captures nothing.
check "the helper is idle" wait_for 20 is capture idle
check "before POWER ON nothing records" silent
who_records
check "powered on" power_on
check "Gen is the source" is src gen
n=$(reports)
wait_for 10 reports_after "$n"
check "on Gen the helper stays idle" is capture idle
check "on Gen nothing records" silent
check "System chosen" wait_for 20 choose system
check "System records" wait_for 20 recording
check "and its samples flow" wait_for 20 is flow true
check "Gen chosen" wait_for 20 choose gen
check "back on Gen nothing records" wait_for 20 silent

# --- an input device comes and goes ------------------------------------------
module=$(pactl load-module module-null-source source_name=plug)
check "a device plugged in while running appears in the list" wait_for 30 listed plug
check "Live Input chosen" wait_for 20 choose mic
check "with the default input" is device mic
mic_records() { recording && is flow true; }
check "Live Input records" wait_for 20 mic_records
# The chosen input goes away: the page shows what is analysed now.
mic_module=$(pactl list short modules | awk '/source_name=mic/ { print $1; exit }')
pactl unload-module "$mic_module"
shows_system() { is src system && ! listed mic; }
check "the chosen input gone: System is shown and the input is no longer listed" wait_for 30 shows_system
check "the hint says so" wait_for 10 is hint "Input device gone: showing System."
echo "# after removal: $(report | sed 's/,"xy".*//')"
pactl load-module module-remap-source source_name=mic master=feed.monitor > /dev/null
shows_mic() { is src mic && is device mic && listed mic; }
check "the input back: Live Input is shown again" wait_for 40 shows_mic
echo "# after its return: $(report | sed 's/,"xy".*//')"

if [ "$fails" != 0 ]; then
  echo "# host's standard error:"
  grep -av 'SESSION {' "$work/host.err" | head -n 100
  echo "# last report: $(report)"
fi
finish
