#!/usr/bin/env bash
# Content from elsewhere never reaches the window's view or its bridge: a web
# server on the loopback (127.0.0.1 only) stands for the web. The probe build's
# page (probe/scenario_origin.js) posts to the host's handler without the
# bridge's key and from a sub-frame, points a frame, a pop-up and the page
# itself at the server, and puts up a link that the test clicks; then clicks
# Feedback with no browser to open it (an opener that fails); it reports
# through `open_url` to a recording stand-in for xdg-open.
#   tests/host/foreign_origin_test.sh <path to tracelux_probe_origin>
# Run inside tests/support/xsession.sh (HOME is a fresh folder there).
set -uo pipefail
host_src=$(readlink -f "$1")
here=$(dirname "$(readlink -f "$0")")
. "$here/../support/checks.sh"
. "$here/../support/host_session.sh"
. "$here/../support/scenario_host.sh"
. "$here/../support/window.sh"

port=38471  # the probe's (its page is built with it)
served="$XSESSION_TMP/served"
: > "$served"
node "$here/loopback_server.mjs" "$port" "$served" > "$XSESSION_TMP/server.out" 2>&1 &
server=$!
listening() { grep -q listening "$XSESSION_TMP/server.out"; }
if ! wait_for 20 listening; then
  echo "not ok - the loopback web server did not start on 127.0.0.1:$port:"; cat "$XSESSION_TMP/server.out"
  kill "$server" 2>/dev/null; exit 1
fi
# The server answers (so that a request from the view would be seen).
node -e "fetch('http://127.0.0.1:$port/self-check').then((r) => process.exit(r.ok ? 0 : 1), () => process.exit(1))"
check "the loopback server answers" grep -qx 'GET /self-check' "$served"
: > "$served"

scenario_standins
start_scenario_host "$host_src"
trap 'kill "$pid" "$server" 2>/dev/null; wait "$pid" "$server" 2>/dev/null' EXIT
fail_out() {
  echo "--- host stderr"; cat "$XSESSION_TMP/host.err"
  echo "--- served"; cat "$served"
  echo "--- recorded calls"; ls "$rec"
}
called() { ls -d "$rec"/xdg-open.* 2>/dev/null | while read -r d; do cat "$d/1"; echo; done | grep -q "$1"; }
opened_exactly() {
  local d
  for d in "$rec"/xdg-open.*; do
    [ "$(cat "$d/argc" 2>/dev/null)" = 1 ] && [ "$(cat "$d/1")" = "$1" ] && return 0
  done
  return 1
}

# A script without the bridge's key, and a sub-frame: refused, nothing run.
check "message without the key answered" wait_for 90 has_report nokey
if ! has_report nokey; then fail_out; exit 1; fi
err=$(field "$(report nokey)" err)
refused() { [[ $1 == refused* || $1 == 'no handler' ]]; }
check "a message without the key is refused: $err" refused "$err"
check "a sub-frame's message answered" wait_for 30 has_report frame
err=$(field "$(report frame)" err)
check "a sub-frame's message is refused: $err" refused "$err"

# A frame, a pop-up and a navigation to the web: nothing loads, the page stays.
check "frame, pop-up and navigation tried" wait_for 30 has_report tried
uri=$(field "$(report tried)" uri)
check "the page is still the program's own: $uri" [ "${uri%%\?*}" = "tracelux://localhost/index.html" ]
check "the view asked the web server for nothing" [ ! -s "$served" ]
check "no pop-up or navigation went to the browser" bash -c "! grep -qs 127.0.0.1 '$rec'/xdg-open.*/1"

# A link to the web, clicked: it opens in the user's browser, not in the view.
check "link put up" wait_for 30 has_report link
check "window found" wait_for 30 find_window
r=$(report link)
geom=$(xwininfo -id "$wid")
x0=$(awk '/Absolute upper-left X/ {print $4}' <<<"$geom")
y0=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$geom")
xdotool mousemove --sync $((x0 + $(field "$r" x))) $((y0 + $(field "$r" y))) click 1
check "the clicked link goes to the browser" wait_for 20 opened_exactly "http://127.0.0.1:$port/link.html"
check "the page stays after the click" wait_for 20 has_report after-click
uri=$(field "$(report after-click)" uri)
check "  and is still the program's own: $uri" [ "${uri%%\?*}" = "tracelux://localhost/index.html" ]
check "the view still asked the web server for nothing" [ ! -s "$served" ]

# Nothing called the host from elsewhere.
for step in nokey-called frame-called foreign-called; do
  check "no $step" bash -c "! grep -qs 'step=$step' '$rec'/xdg-open.*/1"
done

# Feedback without a browser: the opener finds nothing to open it with, and
# the hint line says so.
recording_standins "$rec" "$stand" xdg-open=3
check "Feedback without a browser is said" wait_for 120 has_report feedback-failed
hint=$(field "$(report feedback-failed)" hint)
check "  on the hint line: $hint" bash -c "[[ \"\$1\" == 'Feedback: could not open http'*' in a browser: xdg-open found no program to open it with' ]]" _ "$hint"

# A dropped file or link: the window does not take part in drag and drop.
check "the window takes no drops (no XdndAware)" bash -c "xprop -id '$wid' XdndAware | grep -q 'not found'"

[ $fails = 0 ] || fail_out
finish
