#!/usr/bin/env bash
# How the sound server lists sonvane's capture streams: under the analyzer's
# name and icon, one stream for the system's output and one for an input.
#   tests/helper/pulse_identity_test.sh <path to sonvane> <application id>
# Run inside tests/support/pulse_session.sh.
set -uo pipefail
sonvane=$1
app_id=$2
. "$(dirname "$0")/../support/checks.sh"
T=$PULSE_SESSION_TMP

mkfifo "$T/commands"
"$sonvane" < "$T/commands" > /dev/null 2> "$T/helper.err" &
pid=$!
exec 7> "$T/commands"
cleanup() { exec 7>&-; kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
trap cleanup EXIT

# The properties block of the one source output whose media.name is $1.
stream() { pactl list source-outputs | awk -v want="media.name = \"$1\"" '
  /^Source Output #/ { if (found) exit; block = "" }
  { block = block $0 "\n"; if (index($0, want)) found = 1 }
  END { if (found) printf "%s", block }'; }
listed() { [ -n "$(stream "$1")" ]; }
only() { [ "$(pactl list source-outputs | grep -c 'application.name = "TRACELUX"')" = 1 ]; }

for name in "System capture" "Input capture"; do
  [ "$name" = "Input capture" ] && echo "INPUT mic" >&7
  check "$name is listed" wait_for 20 listed "$name"
  check "$name is the helper's only stream" wait_for 10 only
  props=$(stream "$name")
  check "$name: application.name TRACELUX" grep -q 'application.name = "TRACELUX"' <<<"$props"
  check "$name: icon name $app_id" grep -q "application.icon_name = \"$app_id\"" <<<"$props"
  check "$name: application id $app_id" grep -q "application.id = \"$app_id\"" <<<"$props"
done
[ $fails = 0 ] || { echo "--- helper stderr"; cat "$T/helper.err"; pactl list source-outputs; }
finish
