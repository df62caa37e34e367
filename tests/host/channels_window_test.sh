#!/usr/bin/env bash
# A channel pair of a multichannel input in the real window, with the real
# helper and a private PulseAudio server (tests/helper/channels/channels.pa):
# the page chooses inputs 3/4 of the four-channel input (probe/channels_probe.js
# does, as a user would), the helper captures them; after a restart of the
# program, and after the input is unplugged and plugged in again, the same
# pair is selected and captured without any choice.
#   channels_window_test.sh <probe host> <helper>
# Run under tests/support/xsession.sh inside tests/support/pulse_session.sh.
set -uo pipefail
probe_host=$(readlink -f "$1") helper=$(readlink -f "$2")
. "$(dirname "$0")/../support/host_session.sh"
. "$(dirname "$0")/../support/probe_page.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/channels-window.XXXXXX")
host_pid=
cleanup() {
  end_host
  rm -rf "$work"
}
trap cleanup EXIT
probe_reports "$work/host.err" CHANNELS
CHOICE=$'quadin\t3/4'
chosen() { is device "$CHOICE" && is pair 3/4; }
start() {
  rm -rf "$work/bin"
  start_host "$probe_host" "$helper" "$work"
  page_up "$work/host.err"
}

start
check "powered on" power_on
check "inputs 3/4 chosen and captured" wait_for 30 chosen
echo "# page: $(report)"

end_host
host_pid=
mv "$work/host.err" "$work/host-1.err"
start
check "restarted: powered on" power_on
check "restarted: inputs 3/4 selected and captured again" wait_for 30 chosen
echo "# page: $(report)"

pactl unload-module "$(pactl list short modules | awk '/source_name=quadin/ {print $1}')"
away() { ! is device "$CHOICE" && ! is pair 3/4; }
check "unplugged: another entry stands in" wait_for 30 away
echo "# page: $(report)"
map=aux0,aux1,aux2,aux3
pactl load-module module-remap-source source_name=quadin master=quad.monitor channels=4 channel_map=$map \
  master_channel_map=$map source_properties=device.description=Bench4 > /dev/null
check "plugged back: inputs 3/4 selected and captured again" wait_for 30 chosen
echo "# page: $(report)"
if [ "$fails" != 0 ]; then
  echo "# host's standard error:"
  grep -avE 'CHANNELS \{' "$work/host.err" | head -n 100
fi
finish
