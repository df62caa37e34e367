#!/usr/bin/env bash
# The real window with a standard error that nobody reads (as under
# `tracelux 2>&1 | less` left at its prompt): a chatty stand-in helper fills
# the pipe, and the host must still carry on. Then the page's web process is
# killed: the page must come back, powered on System as it was, and say that
# the loudness measured before is lost. Last, SIGTERM ends the host like
# closing the window: status 0, the helper ended.
#   unread_stderr_test.sh <capture probe host>
# Run under tests/support/xsession.sh. The probe page reports what it shows
# through `tap_cmd`; the stand-in helper keeps those lines in a file.
set -uo pipefail
probe_host=$(readlink -f "$1")
. "$(dirname "$0")/../support/checks.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/unread-stderr.XXXXXX")
host_pid= holder=
cleanup() {
  [ -n "$host_pid" ] && kill -KILL "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
  [ -n "$holder" ] && kill "$holder" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

RESUMED='The display stopped unexpectedly and was restarted; the loudness measured before is lost.'

mkdir -p "$work/bin" "$work/run"
cp "$probe_host" "$work/bin/tracelux"
# The stand-in: 4 KB log lines a hundred times a second on its standard
# error; its standard input (the page's reports among it) into a file.
cat > "$work/bin/sonvane" <<'SH'
#!/usr/bin/env bash
line=$(printf 'chatter %.0s' $(seq 1 500))
# The chatter ends with the helper, so that it holds no pipe of the host's.
alive() { [ -r /proc/$$/status ] && ! grep -q '^State:.*Z' /proc/$$/status; }
( exec > /dev/null; while alive; do echo "  > $line" >&2 || exit 0; sleep 0.01; done ) &
exec cat >> "$UNREAD_STDERR_INPUT"
SH
chmod 755 "$work/bin/sonvane"
export UNREAD_STDERR_INPUT="$work/input"
: > "$work/input"

# A pipe that is open for reading but never read.
mkfifo "$work/err"
sleep infinity < "$work/err" &
holder=$!
(cd "$work/run" && exec "$work/bin/tracelux" 2> "$work/err") &
host_pid=$!

report() { grep -a 'CAPTURE {' "$work/input" | tail -n1 | sed 's/.*CAPTURE //'; }
field() { report | node -e '
  let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => {
    try { const v = JSON.parse(s)[process.argv[1]]; console.log(typeof v === "object" ? JSON.stringify(v) : String(v)); }
    catch (e) { console.log(""); } });' "$1"; }
xy() { report | node -e '
  let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => {
    try { const p = JSON.parse(s).xy[process.argv[1]]; console.log(p ? p.join(" ") : ""); } catch (e) { console.log(""); } });' "$1"; }
is() { [ "$(field "$1")" = "$2" ]; }
reports() { grep -ac 'CAPTURE {' "$work/input"; }
find_window() { wid=$(xdotool search --onlyvisible --name '^TRACELUX$' 2>/dev/null | head -1); [ -n "$wid" ]; }
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }
wait_for 60 find_window || { echo "no window"; exit 1; }
reported() { [ "$(reports)" -gt 0 ]; }
wait_for 60 reported || { echo "no report from the page"; exit 1; }

power_on() {
  local p
  for _ in $(seq 1 20); do
    is powered true && return 0
    p=$(xy power)
    [ -n "$p" ] && click $p
    wait_for 2 is powered true && return 0
  done
  return 1
}
check "powered on" power_on
system_on() { is route system || { local p; p=$(xy system); [ -n "$p" ] && click $p; sleep 0.5; false; }; }
check "System chosen" wait_for 20 system_on

# The pipe is full: its 64 KB hold a few seconds of chatter at most.
# A thread of the host's waits to write to it (its own writer thread, which
# is allowed to).
pipe_full() { grep -qs pipe_write /proc/"$host_pid"/task/*/wchan; }
check "standard error is full and unread" wait_for 20 pipe_full

web=$(pgrep -P "$host_pid" -f WebKitWebProcess | head -n1)
check "web process found" [ -n "$web" ]
count=$(reports)
kill -9 "$web"
back() { [ "$(reports)" -gt "$count" ] && is recovered true; }
check "web process killed: the page comes back" wait_for 60 back
check "powered on again" wait_for 20 is powered true
check "on System again" wait_for 20 is route system
check "the hint says the loudness is lost" wait_for 20 is hint "$RESUMED"
echo "# page: $(report)"
check "the host is still running" kill -0 "$host_pid"

helper=$(pgrep -P "$host_pid" -x sonvane | head -n1)
[ -z "$helper" ] && helper=$(pgrep -P "$host_pid" -x cat | head -n1)
kill -TERM "$host_pid"
( sleep 30; kill -9 "$host_pid" 2>/dev/null ) &
watchdog=$!
wait "$host_pid"
status=$?
kill "$watchdog" 2>/dev/null
host_pid=
check "SIGTERM ends the host with status 0 (was $status)" [ "$status" = 0 ]
gone() { [ -z "$helper" ] || ! kill -0 "$helper" 2>/dev/null; }
check "and the helper has ended" wait_for 10 gone
finish
