#!/usr/bin/env bash
# A helper that stops reading its standard input, inside the real window: the
# capture-state probe build of the host sends the helper a line four times a
# second, and the stand-in helper ("deaf", its input pipe shrunk to one page)
# never reads them (nor the host's pings). The window must stay responsive all
# along (the global shortcut hides and shows it), and the host must take the
# helper as hung, by its input filling up or by its silence, and start it
# again.
#   deaf_helper_test.sh <probe host> <stand-in helper>
# Run under tests/support/xsession.sh.
set -uo pipefail
probe_host=$(readlink -f "$1") standin=$(readlink -f "$2")
. "$(dirname "$0")/../support/checks.sh"
. "$(dirname "$0")/../support/host_session.sh"
. "$(dirname "$0")/../support/window.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/deaf-helper.XXXXXX")
host_pid=
cleanup() {
  # The deaf stand-in never reads the end of its input, so it would outlive
  # the host: it goes first.
  [ -n "$host_pid" ] && pkill -KILL -P "$host_pid" -x sonvane 2>/dev/null
  end_host
  rm -rf "$work"
}
trap cleanup EXIT

HELPER_STANDIN=deaf HELPER_STANDIN_PIPE_BYTES=4096 start_host "$probe_host" "$standin" "$work"
wait_for 60 find_window || { echo "no window"; cat "$work/host.err"; exit 1; }
first=$(helper_process)
check "the stand-in runs" [ -n "$first" ]

# Taken as hung: another helper runs (the host's log says why, which is
# printed, not judged).
hung() { new_helper "$first"; }
# Toggle the window with the shortcut until the host has restarted the
# helper (and a while after): each toggle must take effect.
toggles=0 missed=0 end=$((SECONDS + 90)) after=
while [ $SECONDS -lt $end ]; do
  xdotool key super+shift+o
  if wait_for 5 unmapped; then :; else missed=$((missed + 1)); fi
  xdotool key super+shift+o
  if wait_for 5 mapped; then :; else missed=$((missed + 1)); fi
  toggles=$((toggles + 2))
  if [ -z "$after" ] && hung; then after=$((SECONDS + 3)); fi
  [ -n "$after" ] && [ $SECONDS -ge "$after" ] && break
  sleep 0.3
done
echo "# $toggles shortcut toggles, $missed missed"
check "the host took the helper as hung and started another" wait_for 30 hung
echo "# $(grep -aoE "helper has [a-z ]+ for 5 s" "$work/host.err" | head -1)"
check "the window followed every toggle while the helper did not read" [ "$missed" = 0 ]
check "the host is still running" kill -0 "$host_pid"
finish
