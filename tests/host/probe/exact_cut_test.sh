#!/usr/bin/env bash
# The cut probe build of the host with the real helper and a private sound
# server: a 1 kHz tone at -20 dBFS plays on the default output and one at
# -30 dBFS into the input device. The page chooses System, Live Input and
# System again (cut_probe.js); after each choice the integrated loudness and
# the maxima of M, S and true peak hold only the new source: a 1 kHz sine of
# amplitude a in both channels reads 20 log10(a) LUFS and dBTP, so they must
# read the tone's level within 0.05.
#   exact_cut_test.sh <cut probe host> <helper>
# Run under tests/support/xsession.sh and tests/support/pulse_session.sh (its
# default setup: sink "out", and "feed" heard by the input "mic").
set -uo pipefail
probe_host=$(readlink -f "$1") helper=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../support/host_session.sh"
. "$here/../../support/probe_page.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/exact-cut.XXXXXX")
host_pid= players=()
cleanup() {
  end_host
  for p in "${players[@]}"; do
    kill "$p" 2>/dev/null
    pkill -P "$p" 2>/dev/null
    wait "$p" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

tone() {  # dBFS file
  node -e '
    const [db, out] = process.argv.slice(1); const a = Math.pow(10, db / 20), n = 48000 * 90, f = new Float32Array(2 * n);
    for (let i = 0; i < n; i++) f[2 * i] = f[2 * i + 1] = a * Math.sin(2 * Math.PI * 1000 * i / 48000);
    require("fs").writeFileSync(out, Buffer.from(f.buffer));' -- "$1" "$2"
}
tone -20 "$work/out.f32"
tone -30 "$work/feed.f32"
# Played over and over, however long a busy machine takes to get through the steps.
play() { while pacat --playback --device="$1" --raw --format=float32le --rate=48000 --channels=2 "$2"; do :; done; }
play out "$work/out.f32" &
players+=($!)
play feed "$work/feed.f32" &
players+=($!)

start_host "$probe_host" "$helper" "$work"
probe_reports "$work/host.err" CUT-PAGE
page_up "$work/host.err"
check "powered on" power_on
three_steps() { [ "$(grep -ac 'PROBE-CUT ' "$work/host.err")" -ge 3 ]; }
check "three choices measured" wait_for 180 three_steps
want=(-20 -30 -20)
for i in 1 2 3; do
  line=$(grep -a "PROBE-CUT {\"step\":$i," "$work/host.err" | head -n1 | sed 's/.*PROBE-CUT //')
  echo "step $i: $line"
  near() {  # key want
    node -e 'const o = JSON.parse(process.argv[1]); process.exit(Math.abs(o[process.argv[2]] - Number(process.argv[3])) <= 0.05 ? 0 : 1)' \
      -- "$line" "$1" "$2" 2>/dev/null
  }
  for key in integrated momentaryMax shortTermMax truePeakMax; do
    check "step $i: $key reads only the new source (${want[$((i - 1))]})" near "$key" "${want[$((i - 1))]}"
  done
done
finish
