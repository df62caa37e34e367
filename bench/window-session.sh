# Sourced by benchmarks that drive the real window under Xvfb: where the
# page's controls are, and how to find the window and its processes, click,
# read a pixel, power on and read resident memory.
#   wait_window SECONDS      sets wid to the visible TRACELUX window
#   find_pids               sets web, net and hlp from host_pid (empty if gone)
#   pixel X Y               window-relative pixel as #RRGGBB
#   click X Y               one click, then a short pause
#   power_on                clicks POWER until the LIVE dot lights
#   rss_kb PID              resident memory in kB (0 if the process is gone)
#   cpu_ticks PID           user + system CPU ticks (0 if gone)

# Centres of the page's controls in the 900x620 window (CSS pixels, DPR 1).
view_xy() {
  case $1 in
    scope) echo 41 368 ;; spectrum) echo 109 368 ;; phase) echo 178 368 ;; levels) echo 237 368 ;;
    harmonics) echo 295 368 ;; *) echo "unknown view $1" >&2; return 1 ;;
  esac
}
SYSTEM_XY="47 441"
POWER_XY="450 204"
DOT_XY="852 22"
LIVE_COLOUR="#E2491C"

wait_window() {
  local end=$((SECONDS + $1))
  until wid=$(xdotool search --onlyvisible --name '^TRACELUX$' 2>/dev/null | head -1) && [ -n "$wid" ]; do
    [ $SECONDS -lt $end ] || { echo "no window" >&2; return 1; }
    sleep 0.2
  done
}

find_pids() {
  web=$(pgrep -P "$host_pid" -f WebKitWebProcess | head -1 || true)
  net=$(pgrep -P "$host_pid" -f WebKitNetworkProcess | head -1 || true)
  hlp=$(pgrep -P "$host_pid" -x sonvane | head -1 || true)
}

pixel() {
  import -silent -window "$wid" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n '2p' | grep -o '#[0-9A-F]\{6\}' | head -1
}

click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; sleep 0.3; }

power_on() {
  local dx dy end=$((SECONDS + 30))
  read -r dx dy <<< "$DOT_XY"
  until [ "$(pixel "$dx" "$dy")" = "$LIVE_COLOUR" ]; do
    [ $SECONDS -lt $end ] || { echo "POWER ON did not take" >&2; return 1; }
    click $POWER_XY
    sleep 0.7
  done
}

rss_kb() { { [ -n "$1" ] && awk '/^VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null; } || echo 0; }
cpu_ticks() { { [ -n "$1" ] && awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null; } || echo 0; }
