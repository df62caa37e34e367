#!/usr/bin/env bash
# Under a file-size limit (ulimit -f) the host starts and ends as usual: its
# writes past the limit (here every line of its standard error, a file) fail
# as on a full disk instead of ending it with SIGXFSZ. (That such a failed
# write leaves no part of a report or log, and is answered with the system's
# reason, is the unit test ReportFile.AFullDiskLeavesNoPartFile.)
#   tests/host/file_limit_test.sh <tracelux>
# Run inside tests/support/xsession.sh.
set -uo pipefail
host_src=$(readlink -f "$1")
. "$(dirname "$0")/../support/checks.sh"
. "$(dirname "$0")/../support/window.sh"

mkdir -p "$XSESSION_TMP/app"
cp "$host_src" "$XSESSION_TMP/app/tracelux"
# No file may grow at all, the host's standard error included.
(ulimit -S -f 0; exec "$XSESSION_TMP/app/tracelux" > "$XSESSION_TMP/host.out" 2> "$XSESSION_TMP/host.err") &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null' EXIT
alive() { kill -0 "$pid" 2>/dev/null; }
check "the window opens under the limit" wait_for 60 find_window
check "the host runs on" alive
check "its standard error took nothing" [ ! -s "$XSESSION_TMP/host.err" ]
kill -TERM "$pid"
wait "$pid"; status=$?
check "SIGTERM ends it the usual way, status 0 (not 153): $status" [ "$status" = 0 ]
finish
