#!/usr/bin/env bash
# The real window with a standard error that nobody reads (as under
# `tracelux 2>&1 | less` left at its prompt): a chatty stand-in helper fills
# the pipe, and the host must still carry on. Then the page's web process is
# killed: the page must come back, powered on System as it was, and say that
# the loudness measured before is lost. Last, SIGTERM ends the host like
# closing the window: status 0, the helper ended.
#   unread_stderr_test.sh <capture probe host>
# Run under tests/support/xsession.sh. The probe page reports what it shows
# through `helper_line`; the stand-in helper keeps those lines in a file.
set -uo pipefail
probe_host=$(readlink -f "$1")
. "$(dirname "$0")/../support/host_session.sh"
. "$(dirname "$0")/../support/probe_page.sh"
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

probe_reports "$work/input" CAPTURE
page_up

check "powered on" power_on
check "System chosen" wait_for 20 click_to route system system

# The pipe is full: its 64 KB hold a few seconds of chatter at most.
# A thread of the host's waits to write to it (its own writer thread, which
# is allowed to).
pipe_full() { grep -qs pipe_write /proc/"$host_pid"/task/*/wchan; }
check "standard error is full and unread" wait_for 20 pipe_full

web=$(web_process)
check "web process found" [ -n "$web" ]
page=$(field page)
kill -9 "$web"
check "web process killed: the page comes back" wait_for 60 reloaded_since "$page"
check "powered on again" wait_for 20 is powered true
check "on System again" wait_for 20 is route system
check "the hint says the loudness is lost" wait_for 20 is hint "$RESUMED"
echo "# page: $(report)"
check "the host is still running" kill -0 "$host_pid"

helper=$(helper_process)
[ -z "$helper" ] && helper=$(pgrep -P "$host_pid" -x cat | head -n1)
kill -TERM "$host_pid"
wait_host 30
check "SIGTERM ends the host with status 0 (was $status)" [ "$status" = 0 ]
check "and the helper has ended" wait_for 10 gone "$helper"
finish
