# Sourced by the host's shell tests that look at the real window through the
# X server (xdotool, xwininfo, ImageMagick's import). All but find_window use
# $wid, which find_window sets.
#   find_window          sets wid to the visible window titled TRACELUX
#   mapped / unmapped    the window is shown / hidden
#   active               the window has the focus
#   pixel <x> <y>        a pixel of the window as "#RRGGBB"
#   painted              the page is painted: the bezel's colour near the left edge
#   live_dot_lit         the LIVE dot is lit: the page is powered on
#   hint_png <png>       the hint line's pixels into <png>
#   hint_settled <png>   the hint line drawn and still: two captures a second apart agree (the last in <png>)
#   hint_differs <png> <reference png>
#                        the page painted, and its hint line (captured into <png>) differs from the
#                        reference in more than 20 pixels
find_window() { wid=$(xdotool search --onlyvisible --name '^TRACELUX$' 2>/dev/null | head -1); [ -n "$wid" ]; }
mapped() { xwininfo -id "$wid" | grep -q "Map State: IsViewable"; }
unmapped() { xwininfo -id "$wid" | grep -q "Map State: IsUnMapped"; }
active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$wid" ]; }
pixel() { import -silent -window "$wid" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1; }
painted() { [ "$(pixel 4 200)" = "#151513" ]; }
live_dot_lit() { [ "$(pixel 852 22)" = "#E2491C" ]; }
hint_png() { import -silent -window "$wid" -crop 876x11+12+597 +repage "$1" 2>/dev/null; }
hint_settled() {
  hint_png "${1%.png}-first.png"; sleep 1; hint_png "$1"
  [ "$(compare -metric AE "${1%.png}-first.png" "$1" null: 2>&1)" = 0 ]
}
hint_differs() {
  local n
  painted || return 1
  hint_png "$1"
  n=$(compare -metric AE "$1" "$2" null: 2>&1)
  [[ "$n" =~ ^[0-9]+$ ]] && [ "$n" -gt 20 ]
}
