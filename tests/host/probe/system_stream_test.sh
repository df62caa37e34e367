#!/usr/bin/env bash
# The probe build of the host with the real helper capturing a private sound
# server's default sink, powered on by a click: the page selects System and the
# spectrum view at once (probe.js).
#   system_stream_test.sh <probe host> <helper> memory [minutes]
#       A tone at SYSTEM_STREAM_RATE (48000 Hz unless set; the sound server's
#       default sink must run at that rate); the web process's resident memory
#       may grow by at most 10 MB from the end of the first minute to the end
#       (default 3 minutes), and swing by at most 250 MB.
#   system_stream_test.sh <probe host> <helper> format
#       44.1 kHz sink, 1 kHz tone at -23 dBFS on both channels: the first
#       peak the spectrum reads after power-on is "1.00k" (the page measures
#       at the announced rate from the first block; the time it took is
#       printed, not judged: speed belongs to the benchmarks), and
#       integrated loudness reads -23.0 +-0.1 LUFS.
# Run under tests/support/xsession.sh and tests/support/pulse_session.sh
# (with system_stream_44k.pa for "format").
set -uo pipefail
probe_host=$(readlink -f "$1") helper=$(readlink -f "$2") mode=$3 minutes=${4:-3}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../support/host_session.sh"
. "$here/../../support/probe_page.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/system-stream.XXXXXX")
host_pid= player=
cleanup() {
  end_host
  [ -n "$player" ] && kill "$player" 2>/dev/null && wait "$player" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

rate=${SYSTEM_STREAM_RATE:-48000} level=-6 seconds=$((minutes * 60 + 60))
[ "$mode" = format ] && rate=44100 level=-23 seconds=40
# The tone, as raw stereo floats played into the default sink from a file.
node -e '
  const [rate, db, secs, out] = process.argv.slice(1).map((v, i) => (i < 3 ? Number(v) : v));
  const a = Math.pow(10, db / 20), n = rate * secs, f = new Float32Array(2 * n);
  for (let i = 0; i < n; i++) f[2 * i] = f[2 * i + 1] = a * Math.sin(2 * Math.PI * 1000 * i / rate);
  require("fs").writeFileSync(out, Buffer.from(f.buffer));' "$rate" "$level" "$seconds" "$work/tone.f32"
pacat --playback --raw --format=float32le --rate="$rate" --channels=2 --latency-msec=1000 "$work/tone.f32" &
player=$!

# The host finds its helper beside its own executable.
start_host "$probe_host" "$helper" "$work"
probe_reports "$work/host.err" PROBE-PAGE
page_up "$work/host.err"
# Power on once the helper captures.
check "the helper captures" wait_for 30 is capture running
check "powered on" power_on
# The pointer leaves the display, as a user's hand does: over it the
# spectrum's readout follows the pointer instead of naming the peak.
xdotool mousemove --window "$wid" 450 612
web=$(web_process)
meters() { grep -a 'PROBE-METERS ' "$work/host.err" | tail -n1 | sed 's/.*PROBE-METERS //'; }
values() { grep -a 'PROBE t=' "$work/host.err" | tail -n1 | sed -n 's/.* values=\([0-9]*\).*/\1/p'; }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$web/status"; }

case "$mode" in
  memory)
    # System and the spectrum view by clicks too, as a user would.
    click $(xy system)
    click $(xy spectrum)
    # The web process's resident memory every 5 s after the first minute.
    sleep 60
    v0=$(values)
    samples=() host_samples=()
    for _ in $(seq 1 $(((minutes - 1) * 12))); do
      samples+=("$(rss_kb)")
      host_samples+=("$(awk '/^VmRSS/ {print $2}' "/proc/$host_pid/status")")
      sleep 5
    done
    v1=$(values)
    echo "web process RSS (kB), every 5 s from the end of minute 1: ${samples[*]}"
    echo "host RSS (kB), the same times: ${host_samples[*]}"
    echo "values received meanwhile: $((v1 - v0))"
    check "samples kept arriving" [ $((v1 - v0)) -gt $((rate * 2 * 60 * (minutes - 1) / 2)) ]
    # The collector frees the stream's chunks in bursts, so the memory goes up
    # and down by some tens of MB; what the page keeps shows in the readings
    # right after a collection (a fall of more than 20 MB). With two or more of
    # them the first and the last are compared; else the lowest reading of the
    # second half with that of the first.
    post=()
    for ((i = 1; i < ${#samples[@]}; i++)); do
      [ $((samples[i - 1] - samples[i])) -gt 20480 ] && post+=("${samples[i]}")
    done
    if [ ${#post[@]} -ge 2 ]; then
      first=${post[0]} last=${post[-1]}
      echo "readings after collections (kB): ${post[*]}"
    else
      half=$((${#samples[@]} / 2))
      first=$(printf '%s\n' "${samples[@]:0:half}" | sort -n | head -n1)
      last=$(printf '%s\n' "${samples[@]:half}" | sort -n | head -n1)
    fi
    echo "growth after the first minute: $(((last - first) / 1024)) MB"
    check "web process grew by at most 10 MB after the first minute" [ $((last - first)) -le 10240 ]
    # And the garbage the collector lets pile up between two collections stays
    # within bounds (per-event scripts and arrays once piled up many hundreds of MB).
    low=$(printf '%s\n' "${samples[@]}" | sort -n | head -n1)
    high=$(printf '%s\n' "${samples[@]}" | sort -n | tail -n1)
    echo "swing after the first minute: $(((high - low) / 1024)) MB"
    check "memory swings by at most 250 MB between collections" [ $((high - low)) -le 256000 ]
    ;;
  format)
    first_peak() { meters | grep -q '"peakMs":[0-9]'; }
    wait_for 10 first_peak
    echo "meters: $(meters)"
    peak_ms=$(meters | sed -n 's/.*"peakMs":\([0-9]*\).*/\1/p')
    first_is_1k() { meters | grep -q '"firstPeak":"1\.00k"'; }
    check "the spectrum's first peak after power-on is 1.00k (shown after ${peak_ms:-never} ms)" first_is_1k
    rate_ok() { meters | grep -q '"sr":44100'; }
    check "the page's rate is 44100 Hz" rate_ok
    integrated() { sed -n 's/.*"integrated":\(-\{0,1\}[0-9.]*\).*/\1/p' <<< "$(meters)"; }
    int_near() { awk -v v="$(integrated)" 'BEGIN { exit !(v != "" && v >= -23.1 && v <= -22.9) }'; }
    wait_for 40 int_near
    echo "meters: $(meters)"
    check "integrated loudness -23.0 +-0.1 LUFS ($(integrated))" int_near
    not_logged() { ! grep -aq '@FORMAT' "$work/host.err"; }
    check "format lines are relayed, not logged" not_logged
    ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
[ $fails = 0 ] || { echo "--- host stderr (tail)"; grep -av 'PROBE' "$work/host.err" | tail -n 30; }
finish
