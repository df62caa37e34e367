#!/usr/bin/env bash
# Screenshots of every view at the window's minimum size and three larger
# ones, taken of the real window in a private X session, into docs/layout/.
#   scripts/layout-shots.sh [path to tracelux]   (default build/host/tracelux)
# The views are chosen with their keys (S F P L H); the tone generator is the
# source, as at every start.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
host=$(readlink -f "${1:-$repo/build/host/tracelux}")
out="$repo/docs/layout"
mkdir -p "$out"

if [ -z "${XSESSION_TMP:-}" ]; then
  exec "$repo/tests/support/xsession.sh" --size 1700x1100 -- "$0" "$host"
fi

"$host" > "$XSESSION_TMP/host.out" 2> "$XSESSION_TMP/host.err" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
wid=
for _ in $(seq 1 300); do
  wid=$(xdotool search --onlyvisible --name '^TRACELUX$' 2>/dev/null | head -1) && [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || { echo "no window" >&2; cat "$XSESSION_TMP/host.err" >&2; exit 1; }
xdotool windowmove "$wid" 0 0
sleep 3

powered=0
for size in 480x360 640x480 900x620 1600x1000; do
  w=${size%x*} h=${size#*x}
  xdotool windowsize --sync "$wid" "$w" "$h" || xdotool windowsize "$wid" "$w" "$h"
  sleep 1.5
  if [ "$powered" = 0 ]; then
    xdotool mousemove --window "$wid" $((w / 2)) $((h * 3 / 10)) click 1
    powered=1
    sleep 3
  fi
  for view in scope:s spectrum:f phase:p levels:l harmonics:h; do
    name=${view%:*} key=${view#*:}
    xdotool mousemove --window "$wid" $((w - 3)) $((h - 3))   # the pointer off the screen's cursor
    xdotool windowfocus --sync "$wid" 2>/dev/null || true
    xdotool key "$key"
    sleep 2
    import -silent -window "$wid" "$out/$size-$name.png"
  done
done
echo "screenshots in $out"
