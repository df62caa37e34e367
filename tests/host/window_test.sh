#!/usr/bin/env bash
# The real host in a private X session with a window manager and a session
# bus: the window's facts, the global shortcut, the page's first paint, a
# second start that raises the first, closing, and a host that runs without
# its helper.
#   tests/host/window_test.sh <path to tracelux>
# Run inside tests/support/xsession.sh.
set -uo pipefail
host_src=$(readlink -f "$1")
. "$(dirname "$0")/../support/checks.sh"
. "$(dirname "$0")/../support/window.sh"
root_pixel() {  # root_pixel <x> <y> in root coordinates -> "#rrggbb"
  import -silent -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n '2p' | grep -o '#[0-9A-F]\{6\}' | head -1
}

# Run a copy of the host from a folder of its own, where no helper can be found.
dir="$XSESSION_TMP/app"
mkdir -p "$dir"
cp "$host_src" "$dir/tracelux"
"$dir/tracelux" > "$XSESSION_TMP/host.out" 2> "$XSESSION_TMP/host.err" &
pid=$!

check "window appears" wait_for 30 find_window
[ -n "${wid:-}" ] || { echo "no window; host stderr:"; cat "$XSESSION_TMP/host.err"; exit 1; }

check "title is TRACELUX" bash -c "xprop -id $wid WM_NAME | grep -q '= \"TRACELUX\"'"
geom=$(xwininfo -id "$wid")
check "content is 900x620" bash -c "grep -q 'Width: 900' <<<'$geom' && grep -q 'Height: 620' <<<'$geom'"
check "minimum size is 480x360" bash -c "xprop -id $wid WM_NORMAL_HINTS | grep -q 'minimum size: 480 by 360'"
check "always on top" bash -c "xprop -id $wid _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE"
check "resizable (no maximum size)" bash -c "! xprop -id $wid WM_NORMAL_HINTS | grep -q 'maximum size'"

# The page: bezel colour near the window's top-left corner, the POWER ON
# cover's colour in the middle of the screen area.
x0=$(awk '/Absolute upper-left X/ {print $4}' <<<"$geom")
y0=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$geom")
bezel_ok() { [ "$(root_pixel $((x0 + 4)) $((y0 + 200)))" = "#151513" ]; }
cover_ok() { [ "$(root_pixel $((x0 + 120)) $((y0 + 150)))" = "#050605" ]; }
check "page painted: bezel #151513" wait_for 30 bezel_ok
check "page painted: POWER ON cover #050605" wait_for 10 cover_ok
mkdir -p "${TRACELUX_SCREENSHOT_DIR:-$XSESSION_TMP}"
import -silent -window "$wid" "${TRACELUX_SCREENSHOT_DIR:-$XSESSION_TMP}/window.png" 2>/dev/null || true

xdotool key super+shift+o
check "shortcut hides the window" wait_for 10 unmapped
xdotool key super+shift+o
check "shortcut shows it again" wait_for 10 mapped
check "shown window has focus" wait_for 10 active
# Covered by another window still counts as visible: the shortcut hides it.
xterm_like() { xdotool search --onlyvisible --name '^cover$' >/dev/null 2>&1; }
xmessage -name cover -title cover -geometry 1000x700+0+0 "cover" >/dev/null 2>&1 &
cover=$!
wait_for 10 xterm_like || true
xdotool key super+shift+o
check "covered window is hidden by the shortcut" wait_for 10 unmapped
kill $cover 2>/dev/null
xdotool key super+shift+o
wait_for 10 mapped || true

# A second start raises the running window (hidden here) and ends with 0.
xdotool key super+shift+o
wait_for 10 unmapped || true
timeout 30 "$dir/tracelux" > /dev/null 2> "$XSESSION_TMP/second.err"
second=$?
check "second instance exits with status 0" [ "$second" = 0 ]
check "second instance shows the first window" wait_for 10 mapped
check "and gives it focus" wait_for 10 active
check "one window only" [ "$(xdotool search --onlyvisible --name '^TRACELUX$' | wc -l)" = 1 ]
check "second instance leaves the shortcut alone" bash -c "! grep -q shortcut '$XSESSION_TMP/second.err'"

check "missing helper is reported" grep -q '^\[helper\] sonvane helper not found in any known location$' "$XSESSION_TMP/host.err"
check "host still running without helper" kill -0 "$pid"

# Closing the window ends the program with status 0.
timeout 10 wmctrl -i -c "$wid"
check "closing the window ends the program" wait_for 20 gone "$pid"
wait "$pid"
status=$?
check "exit status 0" [ "$status" = 0 ]
[ $fails = 0 ] || { echo "--- host stderr"; cat "$XSESSION_TMP/host.err"; }
finish
