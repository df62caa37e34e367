#!/usr/bin/env bash
# The host and its helper as a desktop user meets them, in a private X session
# with a session bus: command-line options, the helper refusing a terminal,
# a global shortcut held by another program, a second start, and the window
# opening as it was left.
#   tests/host/desktop_test.sh <tracelux> <sonvane> <key_grabber>
# Run inside tests/support/xsession.sh --dbus.
set -uo pipefail
host=$(readlink -f "$1")
helper=$(readlink -f "$2")
grabber=$(readlink -f "$3")
. "$(dirname "$0")/../support/checks.sh"
. "$(dirname "$0")/../support/window.sh"
T=$XSESSION_TMP

# Options of both programs: status, and what goes where.
for prog in "$host" "$helper"; do
  name=$(basename "$prog")
  usage="Usage: $name \\[--idle | --help | --version\\]"
  bads=(--bogus -x extra)
  [ "$prog" = "$host" ] && usage="Usage: $name \\[--toggle | --show | --hide\\] \\[--rendering=auto|gpu|software\\] \\[-h | --help | --version\\]" &&
    bads+=(--rendering=bogus --rendering)
  "$prog" --help > "$T/out" 2> "$T/err"; st=$?
  check "$name --help: status 0, usage on stdout" bash -c "[ $st = 0 ] && head -n 1 '$T/out' | grep -qx '$usage' && [ ! -s '$T/err' ]"
  "$prog" --version > "$T/out" 2> "$T/err"; st=$?
  check "$name --version: status 0, name and version" bash -c "[ $st = 0 ] && grep -qxE '$name [0-9]+\.[0-9]+\.[0-9]+' '$T/out' && [ ! -s '$T/err' ]"
  for bad in "${bads[@]}"; do
    reason="'$bad'"
    [ "$bad" = --rendering=bogus ] && reason="'bogus'"
    timeout 20 "$prog" "$bad" > "$T/out" 2> "$T/err"; st=$?
    check "$name $bad: status 2, reason and usage on stderr" bash -c "[ $st = 2 ] && [ ! -s '$T/out' ] && grep -q -- \"$reason\" '$T/err' && grep -qx '$usage' '$T/err'"
  done
done
check "no window was opened by the options" bash -c "! xdotool search --name '^TRACELUX$' >/dev/null 2>&1"

# The helper with a terminal as standard output: a sentence, status 2, no samples.
script -q -e -c "$helper" "$T/pty.log" < /dev/null > /dev/null 2>&1; st=$?
check "helper on a terminal exits with status 2" [ "$st" = 2 ]
check "and says it is started by tracelux" grep -q 'started by tracelux' "$T/pty.log"
check "and wrote only text" bash -c "! LC_ALL=C grep -q '[^[:print:][:space:]]' <(tail -n +2 '$T/pty.log' | head -n -2)"

mkdir -p "$T/app"
cp "$host" "$T/app/tracelux"  # no helper beside it: not needed here
pid=""
grabber_pid=""
cleanup() { kill $pid $grabber_pid 2>/dev/null; wait 2>/dev/null; }
trap cleanup EXIT

# Reference: the hint line of a start with the shortcut free.
"$T/app/tracelux" > "$T/host0.out" 2> "$T/host0.err" &
pid=$!
check "window appears" wait_for 30 find_window
check "page painted" wait_for 60 painted
check "hint line drawn" wait_for 30 hint_settled "$T/hint-plain.png"
check "no shortcut complaint when it is free" bash -c "! grep -q 'global shortcut' '$T/host0.err'"
timeout 10 wmctrl -i -c "$wid"
check "closing the window ends the program" wait_for 20 gone "$pid"

# Another program holds Super+Shift+O: the host starts all the same.
"$grabber" > "$T/grabber.out" 2>&1 &
grabber_pid=$!
holding() { grep -qx grabbed "$T/grabber.out"; }
check "another client holds the shortcut" wait_for 20 holding
"$T/app/tracelux" > "$T/host.out" 2> "$T/host.err" &
pid=$!
check "window appears although the shortcut is taken" wait_for 30 find_window
said() { grep -q '^Failed to register the global shortcut: ' "$T/host.err"; }
check "the reason is on standard error" wait_for 10 said
check "exactly once" [ "$(grep -c 'global shortcut' "$T/host.err")" = 1 ]
check "the host runs on" kill -0 "$pid"
check "the hint line shows the notice" wait_for 60 hint_differs "$T/hint-notice.png" "$T/hint-plain.png"
kill "$grabber_pid" 2>/dev/null

# A second start raises the first window (minimized here; this one has no
# shortcut) and ends with 0.
xdotool windowminimize "$wid"
check "the window is minimized" wait_for 10 unmapped
timeout 30 "$T/app/tracelux" > /dev/null 2> "$T/second.err"; st=$?
check "second start exits with status 0" [ "$st" = 0 ]
check "the first window is shown again" wait_for 10 mapped
check "and has the focus" wait_for 10 active
check "still one window" [ "$(xdotool search --onlyvisible --name '^TRACELUX$' | wc -l)" = 1 ]
check "the first instance still runs" kill -0 "$pid"

# The window opens as large, and where, it was left.
geometry() { xdotool getwindowgeometry --shell "$wid" | grep -E '^(X|Y|WIDTH|HEIGHT)=' | tr '\n' ' '; }
xdotool windowsize "$wid" 700 500
xdotool windowmove "$wid" 130 90
left_at() { geometry | grep -q 'WIDTH=700 HEIGHT=500' && [ "$(geometry)" = "$(sleep 0.5; geometry)" ]; }
check "the window takes a new size and place" wait_for 10 left_at
before=$(geometry)
timeout 10 wmctrl -i -c "$wid"
check "closed" wait_for 20 gone "$pid"
"$T/app/tracelux" > /dev/null 2> "$T/third.err" &
pid=$!
check "started again" wait_for 30 find_window
placed() { [ "$(geometry)" = "$before" ]; }
check "in the size and place it was left ($before)" wait_for 10 placed
[ $fails = 0 ] || { echo "--- host stderr"; cat "$T/host0.err" "$T/host.err"; echo "--- pty"; cat -v "$T/pty.log"; }
finish
