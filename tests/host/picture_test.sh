#!/usr/bin/env bash
# The real host (picture probe build) with the real helper capturing a 1 kHz
# tone at -20 dBFS that a private sound server plays: System calibrated on
# the card with a made-up voltmeter reading (100 mV) reads the tone in dBu;
# Ctrl+S saves a PNG of the display into the pictures folder that matches a
# screenshot of the window taken just before, at the screen's size; Ctrl+Shift+C
# puts the same picture on the clipboard.
#   picture_test.sh <picture probe host> <helper>
# Run under tests/support/pulse_session.sh and tests/support/xsession.sh.
# With TRACELUX_SCREENSHOT_DIR set, the card and the levels view in dBu are
# kept there as calibration-card.png and levels-dbu.png.
set -uo pipefail
probe_host=$1 helper=$2
. "$(dirname "$0")/../support/checks.sh"
. "$(dirname "$0")/../support/host_session.sh"
. "$(dirname "$0")/../support/window.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/picture.XXXXXX")
host_pid= player=
cleanup() {
  [ -n "$player" ] && { kill "$player" 2>/dev/null; wait "$player" 2>/dev/null; }
  end_host
  rm -rf "$work"
}
trap cleanup EXIT

# The pictures folder the desktop names (translated, not there yet).
mkdir -p "$HOME/.config"
printf '%s\n' 'XDG_PICTURES_DIR="$HOME/Bilder"' > "$HOME/.config/user-dirs.dirs"
unset XDG_CONFIG_HOME

# 20 s of 1 kHz at -20 dBFS on both channels (float32le, 48 kHz stereo),
# played over and over.
node -e '
  const n = 20 * 48000, b = Buffer.alloc(n * 8);
  for (let i = 0; i < n; i++) { const v = 0.1 * Math.sin(2 * Math.PI * 1000 * i / 48000);
    b.writeFloatLE(v, 8 * i); b.writeFloatLE(v, 8 * i + 4); }
  require("fs").writeFileSync(process.argv[1], b);' "$work/tone.raw"
(while :; do pacat --device=out --format=float32le --rate=48000 --channels=2 "$work/tone.raw" || exit; done) &
player=$!

start_host "$probe_host" "$helper" "$work"
wait_for 60 find_window || { echo "no window"; cat "$work/host.err"; exit 1; }

report() { grep -a 'PROBE-PICTURE ' "$work/host.err" | tail -n 1 | sed 's/.*PROBE-PICTURE //'; }
field() { report | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>{try{const v=process.argv[1].split(".").reduce((o,k)=>o[k],JSON.parse(s));process.stdout.write(Array.isArray(v)?v.join(" "):String(v))}catch(e){}})' "$1"; }
field_is() { [ "$(field "$1")" = "$2" ]; }
field_matches() { [[ "$(field "$1")" =~ $2 ]]; }
click_at() { local xy; xy=$(field "at.$1"); [ -n "$xy" ] && xdotool mousemove --window "$wid" ${xy% *} ${xy#* } click 1; }
powered() {
  [ -n "$(report)" ] && return 0
  xdotool mousemove --window "$wid" 450 204 click 1
  sleep 0.5
  return 1
}
# (the pointer moved off the controls first, so that no tooltip covers them)
shot() { xdotool mousemove --window "$wid" 4 4; sleep 1; import -silent -window "$wid" "$1" 2>/dev/null; }
keep() { [ -z "${TRACELUX_SCREENSHOT_DIR:-}" ] || cp "$1" "$TRACELUX_SCREENSHOT_DIR/$2"; }

check "page powers on" wait_for 90 powered || { cat "$work/host.err"; exit 1; }
xdotool windowactivate --sync "$wid" 2>/dev/null; xdotool key l
check "levels view" wait_for 10 field_is mode levels
check "uncalibrated System offers dBFS only" field_is unit dBFS

# The card: the tone as it sees it, then the reading.
click_at calopen
check "card opens" wait_for 10 field_is card 1
check "card sees the tone: $(field tone)" wait_for 30 field_matches tone '^Tone: 1(\.00 k|000 )Hz at -23\.0 dBFS RMS$'
click_at calin
xdotool type --delay 40 '100 mV'
# A busy machine can drop a block of the tone: the card then rightly refuses
# a level that moved, and a user takes it again.
taken() {
  field_matches said '^Calibrated System: ' && return 0
  field_matches said '^The level moves by ' && click_at caltake
  return 1
}
click_at caltake
check "calibrated: $(field said)" wait_for 20 taken
check "the card says the ratio: $(field now)" field_matches now '^0 dBFS RMS = 1\.41[1-7] V RMS = \+5\.2 dBu$'
sleep 0.5
shot "$work/card.png" && keep "$work/card.png" calibration-card.png
xdotool key Escape
check "card closes" wait_for 10 field_is card 0

# dBu: the tone's peak and RMS (a sine's, 100 mV RMS) both read -17.8 dBu.
click_at dBu
check "unit dBu" wait_for 10 field_is unit dBu
check "PEAK in dBu: $(field peak)" wait_for 10 field_is peak '-17.8 dBu'
check "RMS in dBu: $(field rms)" wait_for 10 field_is rms '-17.8 dBu'
click_at V
check "RMS in volts: $(field rms)" wait_for 10 field_matches rms '^(99\.[89][0-9]|100\.[01]) mV$'
check "PEAK in volts: $(field peak)" wait_for 10 field_matches peak '^14[01]\.[0-9] mVpk$'
click_at dBu
check "unit dBu again" wait_for 10 field_is unit dBu
sleep 1.5   # the glow and the holds settle

# Save picture (Ctrl+S): the screenshot first, then the picture.
canvas=($(field canvas)) dpr=$(field dpr)
shot "$work/window.png" && keep "$work/window.png" levels-dbu.png
xdotool key ctrl+s
check "saved: $(field hint)" wait_for 20 field_matches hint '^Picture saved: '
path=$(field hint); path=${path#Picture saved: }
check "in the pictures folder's TRACELUX folder: $path" \
  bash -c "[[ '$path' =~ ^$HOME/Bilder/TRACELUX/TRACELUX-[0-9]{8}-[0-9]{6}\.png$ ]] && [ -f '$path' ]"
check "the user's alone" [ "$(stat -c %a "$path")" = 600 ]
check "its folder too" [ "$(stat -c %a "$HOME/Bilder/TRACELUX")" = 700 ]
w=$(awk -v a="${canvas[2]}" -v d="$dpr" 'BEGIN { printf "%d", a * d + 0.5 }')
h=$(awk -v a="${canvas[3]}" -v d="$dpr" 'BEGIN { printf "%d", a * d + 0.5 }')
check "the display's size, ${w}x${h}: $(identify -format %wx%h "$path")" [ "$(identify -format %wx%h "$path")" = "${w}x${h}" ]
# The screenshot's display beside the picture, the corner with its written
# lines blacked out in both (the lower right 60 % by 60 px).
x=$(awk -v a="${canvas[0]}" -v d="$dpr" 'BEGIN { printf "%d", a * d + 0.5 }')
y=$(awk -v a="${canvas[1]}" -v d="$dpr" 'BEGIN { printf "%d", a * d + 0.5 }')
mask="rectangle $((w * 4 / 10)),$((h - 60)) $w,$h"
convert "$work/window.png" -crop "${w}x${h}+$x+$y" +repage -fill black -draw "$mask" "$work/screen.png"
convert "$path" -fill black -draw "$mask" -alpha off "$work/picture.png"
differ=$(compare -metric AE -fuzz 12% "$work/screen.png" "$work/picture.png" null: 2>&1)
check "the picture matches the screenshot: $differ of $((w * h)) pixels differ" \
  awk -v n="$differ" -v all=$((w * h)) 'BEGIN { exit !(n ~ /^[0-9]+$/ && n < all / 100) }'
lit=$(convert "$work/picture.png" -threshold 50% -format '%[fx:int(mean*w*h+0.5)]' info:)
check "and shows the display, not a blank ($lit pixels lit)" [ "${lit:-0}" -gt 2000 ]

# Copy picture (Ctrl+Shift+C): an image on the clipboard, the same picture.
xdotool key ctrl+shift+c
check "copied: $(field hint)" wait_for 20 field_is hint 'Picture copied to the clipboard.'
check "the clipboard offers a PNG: $(xclip -selection clipboard -t TARGETS -o 2>&1 | tr '\n' ' ')" \
  bash -c "xclip -selection clipboard -t TARGETS -o | grep -qx image/png"
xclip -selection clipboard -t image/png -o > "$work/clip.png" 2>/dev/null
# The display as it was when copied: as wide; as high, or a line of the
# hint less or more (the hint naming the saved file takes a second line from
# the display while it shows, and gives it back after).
clip=$(identify -format '%w %h' "$work/clip.png" 2>/dev/null)
check "of the display's size (${w}x${h}, give or take a hint line): ${clip/ /x}" \
  awk -v c="$clip" -v w="$w" -v h="$h" 'BEGIN { split(c, s, " "); d = s[2] - h; exit !(s[1] == w && d <= 16 && d >= -16) }'
lit=$(convert "$work/clip.png" -threshold 50% -format '%[fx:int(mean*w*h+0.5)]' info:)
check "and shows the display ($lit pixels lit)" [ "${lit:-0}" -gt 2000 ]
finish
