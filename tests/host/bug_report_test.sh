#!/usr/bin/env bash
# The bug report, the URL opener and On Top through the real host in a
# private X session. The probe build's page (probe/scenario_bug.js) drives
# the commands and reports through `open_url` to a recording stand-in for
# xdg-open that is first on the host's PATH.
#   tests/host/bug_report_test.sh <path to tracelux_probe_bug>
# Run inside tests/support/xsession.sh (HOME is a fresh folder there).
set -uo pipefail
host_src=$(readlink -f "$1")
. "$(dirname "$0")/../support/checks.sh"
. "$(dirname "$0")/../support/host_session.sh"
. "$(dirname "$0")/../support/scenario_host.sh"
. "$(dirname "$0")/../support/window.sh"

# Stand-ins first on PATH: xdg-open records its arguments (one file each,
# exactly as received, in a folder per call); gdbus records them and fails,
# as it does without a file manager on the session bus.
scenario_standins
# A mail program is set up: xdg-mime names one for mailto links.
printf '#!/bin/sh\necho mail-client.desktop\n' > "$stand/xdg-mime"
chmod +x "$stand/xdg-mime"

# A copy of the host in a folder of its own (no helper beside it), in a time
# zone far from UTC so that a stamp in UTC would not pass for local time.
export TZ=Asia/Kathmandu
umask 022
# No desktop folder is named yet, and the private fallback folder cannot be
# made (its parent is a file): the first reports are not saved.
: > "$XSESSION_TMP/blocker"
export XDG_STATE_HOME="$XSESSION_TMP/blocker/state"
start_scenario_host "$host_src"

fail_out() {
  echo "--- host stderr"; cat "$XSESSION_TMP/host.err"
  echo "--- recorded calls"; ls "$rec"
}

check "page reports ready" wait_for 90 has_report ready
if ! has_report ready; then fail_out; exit 1; fi

# 1. Nowhere to save: the system's text, and the report's text all the same.
check "bug_report with nowhere to save is not saved" wait_for 30 has_report bug-failed
r=$(report bug-failed) || { fail_out; exit 1; }
err=$(field "$r" err)
check "the reason is the system's text: $err" [ "$err" = "Not a directory (os error 20)" ]
first=$(field "$r" text | head -n 1)
check "the unsaved report's text is answered" [ "$first" = "TRACELUX bug report" ]

# 2. A desktop folder named in the user-dirs settings: the next attempt saves there.
mkdir -p "$HOME/Desktop" "$XDG_CONFIG_HOME"
printf '# written by a test\nXDG_DESKTOP_DIR="$HOME/Desktop"\n' > "$XDG_CONFIG_HOME/user-dirs.dirs"
check "bug_report with a desktop folder succeeds" wait_for 30 has_report bug
r=$(report bug) || { fail_out; exit 1; }
field "$r" text > "$XSESSION_TMP/returned.txt"
path=$(field "$r" path)
t0=$(field "$r" t0) t1=$(field "$r" t1)
files=("$HOME"/Desktop/*)
check "exactly one file on the Desktop" [ "${#files[@]}" = 1 ]
check "returned path is that file: $path" [ "$path" = "${files[0]}" ]
check "file bytes equal the returned text" cmp "$path" "$XSESSION_TMP/returned.txt"
check "file is a plain file of the user's alone (rw-------)" [ "$(stat -c %A "$path")" = "-rw-------" ]
# Name and Generated line from the local time of the call, to the second.
stamps=() generated=()
for ((s = t0 / 1000; s <= t1 / 1000; s++)); do
  stamps+=("$HOME/Desktop/TRACELUX-bug-$(date -d "@$s" +%Y%m%d-%H%M%S).txt")
  generated+=("Generated: $(date -d "@$s" '+%Y-%m-%d %H:%M:%S %Z')")
done
in_list() { local x=$1 y; shift; for y; do [ "$x" = "$y" ] && return 0; done; return 1; }
check "name is the local time stamp of the call (${stamps[*]##*/})" in_list "$path" "${stamps[@]}"
check "Generated line is the local time of the call" \
  in_list "$(sed -n 2p "$path")" "${generated[@]}"
# The note and the context cross the bridge byte for byte (shell characters,
# non-ASCII, tab, carriage return, NUL).
{
  printf '%s' 'Trace froze after $(whoami) & `ls` — «Ü» ✓'
  printf '\n  second line\t"quoted"\n\n\n--- App state ---\nmode=normal\nsrc=gen\r\nwidth=900\n\xc3\xa9\x00end'
  printf '\n\n--- Helper log (recent) ---\n'
} > "$XSESSION_TMP/middle.expected"
# (from the line after the note's heading: the Model line is there only where the computer names one)
sed -n '/^--- What the tester saw ---$/,/^--- Helper log (recent) ---$/p' "$path" | tail -n +2 > "$XSESSION_TMP/middle.actual"
check "note and context reach the file unchanged" cmp "$XSESSION_TMP/middle.expected" "$XSESSION_TMP/middle.actual"

# The saved file is shown when asked for: ShowItems first, then the folder opened.
check "page asked to show the report: $(field "$(report shown)" err)" wait_for 30 has_report shown
check "show_in_folder answered null" [ -z "$(field "$(report shown)" err)" ]
check "file manager asked to show the file" wait_for 20 asked_to_show "$path"
check "then the folder is opened" wait_for 20 folder_opened "$HOME/Desktop"

# 3. A mailto URL of several kilobytes reaches the opener as one argument.
check "mailto sent" wait_for 30 has_report mailto-done
r=$(report mailto) && field "$r" url > "$XSESSION_TMP/mailto.expected"
check "mailto URL is several kilobytes" [ "$(stat -c %s "$XSESSION_TMP/mailto.expected")" -gt 4000 ]
check "open_url answered null: $(field "$(report mailto-done)" err)" \
  [ -z "$(field "$(report mailto-done)" err)" ]
mailto_call() {
  local d
  for d in "$rec"/xdg-open.*; do
    [ -f "$d/1" ] && [ "$(head -c 7 "$d/1")" = mailto: ] && { echo "$d"; return 0; }
  done
  return 1
}
check "opener started with the mailto URL" wait_for 20 mailto_call
if d=$(mailto_call); then
  check "opener got exactly one argument" [ "$(cat "$d/argc")" = 1 ]
  check "that argument is the URL, byte for byte" cmp "$d/1" "$XSESSION_TMP/mailto.expected"
fi
check "a file: URL is refused" wait_for 30 has_report refused
check "with a clear error" [ "$(field "$(report refused)" err)" = \
  'refused to open a URL with the scheme "file": only http, https and mailto are opened' ]
check "and never reaches the opener" bash -c "! grep -qs '^file:' $rec/xdg-open.*/1"

# 4. On Top: clicking the page's button switches _NET_WM_STATE_ABOVE.
check "window found" wait_for 30 find_window
above() { xprop -id "$wid" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; }
not_above() { ! above; }
r=$(report ready)
bx=$(field "$r" x) by=$(field "$r" y) bw=$(field "$r" w) bh=$(field "$r" h) dpr=$(field "$r" dpr)
geom=$(xwininfo -id "$wid")
x0=$(awk '/Absolute upper-left X/ {print $4}' <<<"$geom")
y0=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$geom")
check "On Top button inside the window" [ $((by + bh)) -le "$(field "$r" vh)" ]
cx=$((x0 + (bx + bw / 2) * ${dpr%.*})) cy=$((y0 + (by + bh / 2) * ${dpr%.*}))
click_ontop() {
  xdotool mousemove --sync "$cx" "$cy" click 1
  wait_for 20 has_report "ontop-click&n=$1"
}
check "starts above other windows" wait_for 10 above
check "first click reaches the page" click_ontop 1
check "first click clears _NET_WM_STATE_ABOVE" wait_for 20 not_above
check "button is off" [ "$(field "$(report "ontop-click&n=1")" on)" = false ]
check "second click reaches the page" click_ontop 2
check "second click sets _NET_WM_STATE_ABOVE" wait_for 20 above
check "button is on" [ "$(field "$(report "ontop-click&n=2")" on)" = true ]

# 5. The page's settings (On Top has just been stored) and the window's
# place are the user's alone, though the umask above would let others read.
store="${XDG_DATA_HOME:-$HOME/.local/share}/tracelux"
stored() { [ -n "$(find "$store/localstorage" -type f 2>/dev/null)" ]; }
check "the page's settings are stored" wait_for 30 stored
check "  in folders of the user's alone (rwx------)" \
  [ "$(stat -c %a "$store")" = 700 ] && [ "$(stat -c %a "$store/localstorage")" = 700 ]
open_to_others=$(find "$store" -perm /077 | head -n 5)
check "  none of it open to others: $open_to_others" [ -z "$open_to_others" ]

[ $fails = 0 ] || fail_out
finish
