#!/usr/bin/env bash
# The response view through the real window, the real helper and a private
# sound server, with the test device (tests/support/sweep_device) between the
# server's output and its input "mic", as a bench device between a computer's
# output and input (the response build of the host, response_probe.js, which
# holds the device in closed form):
#  - Live Input through the device, 3 s sweeps, three runs: the response of
#    both channels within 0.1 dB of the closed form from 30 Hz to 16 kHz and
#    0.3 dB from 20 Hz to 20 kHz, H2 and H3 within 1 dB wherever they stand
#    20 dB over their floor; the delays found are printed, both channels
#    agree within a sample.
#  - Save writes the curves as CSV and the display as PNG into the documents
#    folder, and the hint line names the file with "Show in folder".
#    With RESPONSE_VIEW_PNG=<file> set, the saved picture is copied there.
#  - System (the output read back): flat within 0.05 dB, no harmonic over -100 dB.
#  - The device misbehaving (silent, clipping, at another rate): the hint line
#    says what, and no result is shown.
#   response_test.sh <probe host> <helper> <sweep_device>
# Run under tests/support/xsession.sh inside tests/support/pulse_session.sh.
set -uo pipefail
probe_host=$(readlink -f "$1") helper=$(readlink -f "$2") device_bin=$(readlink -f "$3")
. "$(dirname "$0")/../support/host_session.sh"
. "$(dirname "$0")/../support/probe_page.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/response-view.XXXXXX")
host_pid= device=
DELAY=480
stop_device() { [ -z "$device" ] || { kill "$device" 2>/dev/null; wait "$device" 2>/dev/null; device=; }; }
cleanup() {
  end_host
  stop_device
  rm -rf "$work"
}
trap cleanup EXIT

# The device, started with extra arguments; returns once its output plays.
device_args=()
start_device() {
  stop_device
  device_args=("$@")
  # (its own queue rides out a stall of 0.6 s on a loaded machine; a longer
  # one empties it, and the server then holds what came meanwhile on top of
  # the delay for good, so each measurement starts a fresh device)
  "$device_bin" --source out.monitor --sink feed --delay "$DELAY" "$@" > "$work/device.out" 2> "$work/device.err" &
  device=$!
  wait_for 20 grep -q ready "$work/device.out" || { echo "the test device did not start:"; cat "$work/device.err"; exit 1; }
}

# One press of Measure (again if the click was lost while the page was
# busy); returns once the run has ended (the hint says how).
measure() {
  local ends
  ends=$(field ends)
  ended() { [ "$(field ends)" -gt "$ends" ] 2>/dev/null; }
  started() { ! is phase idle || ended; }
  for _ in 1 2 3; do
    click $(xy go)
    wait_for 10 started && break
  done
  wait_for 90 ended
}
# Measures until the run is not one the hint asks to measure again for (on
# a loaded two-core machine the window's output now and then leaves a gap in
# the sweep, which the run says), eight times at most; each such run is
# printed.
measure_well() {
  for run in 1 2 3 4 5 6 7 8; do
    [ -z "$device" ] || start_device "${device_args[@]}"
    measure || return 1
    case "$(field hint)" in
      *"Measure again."*) echo "# run $run: $(field hint)" ;;
      *) return 0 ;;
    esac
  done
}
# A summary field of the newest result: e.g. result_of '.ch[0].narrow'.
result_of() { report | node -e '
  let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => {
    const r = JSON.parse(s).result; console.log(r ? JSON.stringify(new Function("r", "return r" + process.argv[1])(r)) : "");
  });' "$1"; }
le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a != "" && a != "null" && a + 0 <= b + 0) }'; }
no_result() { [ "$(field result)" = "null" ]; }

start_device
start_host "$probe_host" "$helper" "$work"
probe_reports "$work/host.err" RESP
page_up "$work/host.err"
check "powered on" power_on
check "the response view" wait_for 20 click_to mode response response
check "Live Input" wait_for 20 click_to src mic mic
check "the level is the device's test level" is level -6
check "3 s sweeps" wait_for 10 click_to seconds 3 len3

# --- the device in the loop ------------------------------------------------------
delays=()
for n in 1 2 3; do
  check "run $n: measured" measure_well
  check "run $n: a result" wait_for 5 eval '[ -n "$(result_of .n)" ]'
  echo "# run $n: $(field hint)"
  echo "# run $n: $(report | sed 's/.*"result":\({.*}\),"xy".*/\1/')"
  for c in 0 1; do
    check "run $n, channel $c: response within 0.1 dB from 30 Hz to 16 kHz" le "$(result_of ".ch[$c].narrow")" 0.1
    check "run $n, channel $c: response within 0.3 dB from 20 Hz to 20 kHz" le "$(result_of ".ch[$c].wide")" 0.3
    check "run $n, channel $c: H2 and H3 within 1 dB" le "$(result_of ".ch[$c].hErr")" 1
    check "run $n, channel $c: H2 and H3 read at 100 points or more" le 100 "$(result_of ".ch[$c].hRead")"
  done
  d0=$(result_of '.delays[0]') d1=$(result_of '.delays[1]')
  check "run $n: both channels' delays within a sample ($d0, $d1)" awk -v a="$d0" -v b="$d1" 'BEGIN { exit !(a - b <= 1 && b - a <= 1) }'
  check "run $n: the delay holds the device's ($d0 >= $DELAY samples)" le "$DELAY" "$d0"
  delays+=("$d0")
done
echo "# delays of three runs (samples): ${delays[*]}"

# --- Save ----------------------------------------------------------------------------
docs="$HOME/Documents"
saved() { ls "$docs"/TRACELUX-response-*.png > /dev/null 2>&1 && ls "$docs"/TRACELUX-log-*.csv > /dev/null 2>&1; }
# (clicked again only when nothing was saved: a click lost while the page was busy)
save_once() { saved || { click $(xy save); wait_for 5 saved; }; }
check "Save: the CSV and the PNG in the documents folder" wait_for 30 save_once
png=$(ls "$docs"/TRACELUX-response-*.png 2>/dev/null | head -n1)
is_png() { [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]; }
check "the picture is a PNG" is_png
check "the CSV holds the curves" grep -q '^frequency_hz,L_dbfs,' "$docs"/TRACELUX-log-*.csv
check "the hint line names the file, with Show in folder" wait_for 10 eval '[[ "$(field hint)" == "Response saved, with its picture: $docs/TRACELUX-log-"*".csvShow in folder" ]]'
[ -z "${RESPONSE_VIEW_PNG:-}" ] || [ -z "$png" ] || cp "$png" "$RESPONSE_VIEW_PNG"

# --- System: the output read back -----------------------------------------------
check "System" wait_for 20 click_to src system system
check "System: measured" measure_well
echo "# System: $(field hint)"
echo "# System: $(report | sed 's/.*"result":\({.*}\),"xy".*/\1/')"
for c in 0 1; do
  check "System, channel $c: flat within 0.05 dB" le "$(result_of ".ch[$c].flat")" 0.05
  check "System, channel $c: no harmonic over -100 dB" le "$(result_of ".ch[$c].harm")" -100
done

# --- the device misbehaving ------------------------------------------------------
check "Live Input again" wait_for 20 click_to src mic mic
check "1 s sweeps" wait_for 10 click_to seconds 1 len1
while IFS='|' read -r name args said; do
  # shellcheck disable=SC2086
  start_device $args
  check "$name: measured" measure_well
  echo "# $name: $(field hint)"
  check "$name: the hint says so" eval '[[ "$(field hint)" =~ $said ]]'
  check "$name: no result shown" no_result
done <<'CASES'
silent|--silent|^No return: the input stayed below .80 dBFS during the sweep\.$
clipping|--drive 4|^The return clips .*; lower the LEVEL\.$
at another rate|--play-rate 46000|^The input and the output run at different rates
CASES

if [ "$fails" != 0 ]; then
  echo "# host's standard error:"
  grep -av 'RESP {' "$work/host.err" | tail -n 60
  echo "# last report: $(report)"
fi
finish
