#!/usr/bin/env bash
# The real host (display probe build) with the real helper capturing what a
# private sound server plays: while the window cannot be seen (hidden by the
# shortcut, fully covered, minimised) nothing is drawn, yet the meters go on:
# a tone played only while the window is hidden is in the integrated loudness
# once it is shown again, and the display resumes at once.
#   hidden_display_test.sh <display probe host> <helper>
# Run under tests/support/pulse_session.sh and tests/support/xsession.sh.
set -uo pipefail
probe_host=$1 helper=$2
. "$(dirname "$0")/../support/host_session.sh"
. "$(dirname "$0")/../support/probe_page.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/hidden-display.XXXXXX")
host_pid= cover=
cleanup() {
  [ -n "$cover" ] && kill "$cover" 2>/dev/null
  end_host
  rm -rf "$work"
}
trap cleanup EXIT

# 10 s of 1 kHz at -20 dBFS on both channels (float32le, 48 kHz stereo): -20.0 LUFS.
node -e '
  const n = 10 * 48000, b = Buffer.alloc(n * 8);
  for (let i = 0; i < n; i++) { const v = 0.1 * Math.sin(2 * Math.PI * 1000 * i / 48000);
    b.writeFloatLE(v, 8 * i); b.writeFloatLE(v, 8 * i + 4); }
  require("fs").writeFileSync(process.argv[1], b);' "$work/tone.raw"

start_host "$probe_host" "$helper" "$work"
probe_reports "$work/host.err" PROBE-DISPLAY
page_up "$work/host.err"
check "page powers on" power_on || { cat "$work/host.err"; exit 1; }
shown_is() { [ "$(field shown)" = "$1" ]; }
frames_grow() { local f; f=$(field frames); sleep 0.6; [ "$(field frames)" -gt "$f" ]; }
check "powered page draws" wait_for 10 frames_grow
# System is selected, nothing is played: integrated loudness is far below the tone's.
check "System selected" wait_for 10 is src system
integrated=$(field integrated)
check "integrated loudness before the tone far below it ($integrated)" awk -v v="$integrated" 'BEGIN { exit !(v < -30) }'

# Nothing is drawn over two seconds.
still_frames() { local f; f=$(field frames); sleep 2; [ "$(field frames)" = "$f" ]; }

xdotool key super+shift+o
check "shortcut hides the window" wait_for 10 unmapped
check "page knows it is hidden" wait_for 10 shown_is 0
sleep 0.5
f_hidden=$(field frames)
pacat --device=out --format=float32le --rate=48000 --channels=2 "$work/tone.raw" || echo "# pacat failed: $?"
sleep 1.5
check "nothing drawn while hidden (frames $f_hidden -> $(field frames))" [ "$(field frames)" = "$f_hidden" ]

xdotool key super+shift+o
check "shortcut shows the window" wait_for 10 mapped
frames_above() { [ "$(field frames)" -gt "$1" ]; }
check "display resumes at once" wait_for 3 frames_above "$f_hidden"
integrated=$(field integrated)
check "integrated loudness holds the 10 s played while hidden: $integrated LUFS (-20.0 expected)" \
  awk -v v="$integrated" 'BEGIN { exit !(v > -20.5 && v < -19.5) }'

# Fully covered by another window (kept above too, as the analyzer is):
# nothing drawn; uncovered: drawing again.
xmessage -name cover -title cover -geometry 1200x880+0+0 "cover" >/dev/null 2>&1 &
cover=$!
cover_window() { cwid=$(xdotool search --onlyvisible --name '^cover$' 2>/dev/null | head -1); [ -n "$cwid" ]; }
wait_for 10 cover_window && { wmctrl -i -r "$cwid" -b add,above; wmctrl -i -a "$cwid"; }
check "covered window: page knows" wait_for 10 shown_is 0
check "covered window: nothing drawn" still_frames
kill "$cover" 2>/dev/null; wait "$cover" 2>/dev/null; cover=
check "uncovered window: page knows" wait_for 10 shown_is 1
check "uncovered window: drawing again" wait_for 5 frames_grow

# Minimised: the same.
xdotool windowminimize "$wid"
check "minimised window: page knows" wait_for 10 shown_is 0
check "minimised window: nothing drawn" still_frames
wmctrl -i -a "$wid"
check "restored window: page knows" wait_for 10 shown_is 1
check "restored window: drawing again" wait_for 5 frames_grow

[ "$fails" = 0 ] || {
  echo "--- host stderr (last lines, probe reports left out but the last)"
  grep -av 'PROBE-DISPLAY ' "$work/host.err" | tail -n 60
  report
}
finish
