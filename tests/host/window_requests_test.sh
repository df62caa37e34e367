#!/usr/bin/env bash
# Later starts of the host ask the running one to toggle, show or hide its
# window, and a plain later start raises it; one instance stays.
#   tests/host/window_requests_test.sh bus|nobus <tracelux> <application id>
# Run inside tests/support/xsession.sh, with --dbus for "bus". Without a
# session bus the requests go through the lock and socket in
# $XDG_RUNTIME_DIR; a lock whose holder does not answer makes a later start
# say why and fail, and peers that connect to the socket and say nothing
# hold up no request. A start that hands its request over warns of nothing.
set -uo pipefail
mode=$1
host=$(readlink -f "$2")
app_id=$3
. "$(dirname "$0")/../support/checks.sh"
. "$(dirname "$0")/../support/window.sh"
T=$XSESSION_TMP

mkdir -p "$T/app"
cp "$host" "$T/app/tracelux"  # no helper beside it: not needed here
tracelux() { timeout 30 "$T/app/tracelux" "$@"; }
pid=""
holder=""
cleanup() { kill $pid $holder 2>/dev/null; wait 2>/dev/null; }
trap cleanup EXIT
instances() { pgrep -c -f "^$T/app/tracelux" || true; }

# --hide with nothing running starts nothing.
tracelux --hide > "$T/out" 2> "$T/err"; st=$?
check "--hide with none running: status 0" [ "$st" = 0 ]
check "and says there is nothing to hide" grep -q 'not running' "$T/err"
check "and opened no window" bash -c "! xdotool search --name '^TRACELUX$' >/dev/null 2>&1"

# --toggle with nothing running starts the program, its window shown.
"$T/app/tracelux" --toggle > "$T/first.out" 2> "$T/first.err" &
pid=$!
check "--toggle with none running starts it" wait_for 60 find_window
check "its window is shown" wait_for 10 mapped
sleep 2  # the page and start-up hook are under way

# One request of each kind, in turn; each later start ends with status 0.
request() {  # <option> <expected map state: mapped|unmapped>
  tracelux "$1" > "$T/req.out" 2> "$T/req.err"; local st=$?
  check "$1: status 0" [ "$st" = 0 ]
  check "$1: the window is $2" wait_for 10 "$2"
  check "$1: the handing-over start warns of nothing: $(head -c 300 "$T/req.err")" \
    bash -c "! grep -Eq 'WARNING|CRITICAL|did not unregister' '$T/req.err'"
}
request --hide unmapped
request --show mapped
check "--show gives it the focus" wait_for 10 active
request --toggle unmapped
request --toggle mapped
request --show mapped
request --hide unmapped
request --hide unmapped

# A plain later start raises the hidden window.
tracelux > /dev/null 2> "$T/plain.err"; st=$?
check "a plain later start: status 0" [ "$st" = 0 ]
check "and shows the window" wait_for 10 mapped
check "still one instance" [ "$(instances)" = 1 ]
check "still one window" [ "$(xdotool search --onlyvisible --name '^TRACELUX$' | wc -l)" = 1 ]

if [ "$mode" = bus ]; then
  # The requests are the application's actions on the session bus too.
  obj="/${app_id//./\/}"
  list=$(gdbus call --session --dest "$app_id" --object-path "$obj" --method org.gtk.Actions.List 2>&1)
  check "the actions toggle, show and hide are on the bus" bash -c "grep -q \"'toggle'\" <<<\"$list\" && grep -q \"'show'\" <<<\"$list\" && grep -q \"'hide'\" <<<\"$list\""
  gdbus call --session --dest "$app_id" --object-path "$obj" --method org.gtk.Actions.Activate toggle '[]' '{}' > /dev/null
  check "the action toggle hides the window" wait_for 10 unmapped
  kill "$pid"; wait "$pid" 2>/dev/null
else
  check "the first start listens in the runtime folder" [ -S "$XDG_RUNTIME_DIR/$app_id.socket" ]
  # Five peers connect and say nothing: a --show right after is answered as
  # soon as one without them, not after a wait for each of them.
  timed_show() {  # sets took: seconds from the start of --show to the window mapped
    request --hide unmapped
    local t0; t0=$(now)
    tracelux --show > "$T/req.out" 2> "$T/req.err"; st=$?
    wait_for 10 mapped
    took=$(elapsed "$t0")
    check "--show $1: status 0" [ "$st" = 0 ]
    check "--show $1: the window is mapped" mapped
  }
  timed_show alone; alone=$took
  node -e "
    const net = require('net');
    let n = 0;
    for (let i = 0; i < 5; i++) net.connect('$XDG_RUNTIME_DIR/$app_id.socket', () => { if (++n === 5) console.log('connected'); });
    setTimeout(() => {}, 60000);" > "$T/silent.out" 2>&1 &
  silent=$!
  connected() { grep -q connected "$T/silent.out"; }
  check "five silent peers connected" wait_for 20 connected
  timed_show "beside five silent peers"
  echo "# --show took ${alone} s alone, ${took} s beside five silent peers"
  check "  no later for them (${alone} s, ${took} s)" awk -v a="$alone" -v t="$took" 'BEGIN { exit !(t < a + 0.5) }'
  kill "$silent" 2>/dev/null; wait "$silent" 2>/dev/null
  timeout 10 wmctrl -i -c "$wid"
  check "closing the window ends it" wait_for 20 gone "$pid"
  check "and its socket goes with it" bash -c "[ ! -e '$XDG_RUNTIME_DIR/$app_id.socket' ]"
  # Something holds the lock but does not answer: the start says why, status 1.
  flock "$XDG_RUNTIME_DIR/$app_id.lock" sleep 120 &
  holder=$!
  held() { ! flock -n "$XDG_RUNTIME_DIR/$app_id.lock" true; }
  check "a stand-in holds the lock" wait_for 10 held
  tracelux > "$T/held.out" 2> "$T/held.err"; st=$?
  check "a start then fails with status 1" [ "$st" = 1 ]
  check "and says why" grep -q 'already runs.*cannot reach it' "$T/held.err"
  check "and opened no window" bash -c "! xdotool search --name '^TRACELUX$' >/dev/null 2>&1"
fi
[ $fails = 0 ] || { echo "--- first instance's stderr"; cat "$T/first.err"; echo "--- last request"; cat "$T/req.err"; cat "$T/held.err" 2>/dev/null; }
finish
