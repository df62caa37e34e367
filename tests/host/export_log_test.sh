#!/usr/bin/env bash
# "Export log" through the real host in a private X session: the page's CSV
# lands in the documents folder named by the user's user-dirs.dirs, and the
# file manager is asked to show it when the user clicks "Show in folder".
#   tests/host/export_log_test.sh <path to tracelux_probe_export>
# Run inside tests/support/xsession.sh (HOME is a fresh folder there).
set -uo pipefail
host_src=$(readlink -f "$1")
. "$(dirname "$0")/../support/checks.sh"
. "$(dirname "$0")/../support/host_session.sh"
. "$(dirname "$0")/../support/scenario_host.sh"

# Stand-ins first on PATH: xdg-open and gdbus record their arguments (one
# file each, in a folder per call); gdbus then fails, as it does without a
# file manager on the session bus.
scenario_standins

# The documents folder is a translated name that does not exist yet.
mkdir -p "$HOME/.config"
printf '%s\n' '# written by xdg-user-dirs-update' 'XDG_DESKTOP_DIR="$HOME/Desktop"' \
  'XDG_DOCUMENTS_DIR="$HOME/Dokumente"' > "$HOME/.config/user-dirs.dirs"
unset XDG_CONFIG_HOME

start_scenario_host "$host_src"

check "page exported the log" wait_for 90 has_report export
if ! has_report export; then
  echo "--- host stderr"; cat "$XSESSION_TMP/host.err"; exit 1
fi
hint=$(field "$(report export)" hint)
files=("$HOME"/Dokumente/TRACELUX-log-*.csv)
check "one log in the documents folder: ${files[*]}" [ "${#files[@]}" = 1 ] && [ -f "${files[0]}" ]
path=${files[0]}
check "the page names that file: $hint" [ "$hint" = "Log saved: $path" ]
check "name is TRACELUX-log-<local time>.csv" \
  bash -c "[[ '${path##*/}' =~ ^TRACELUX-log-[0-9]{8}-[0-9]{6}\.csv$ ]]"
check "header names the units" \
  [ "$(grep -v '^#' "$path" | head -n 1)" = "time_s,momentary_LUFS,short_term_LUFS,integrated_LUFS,true_peak_dBTP" ]
check "a row every 100 ms of the two seconds" [ "$(grep -vc "^#" "$path")" = 21 ]
check "last row at 2.0 s, the tone at -20" \
  bash -c "tail -n 1 '$path' | grep -Eq '^2\.0,-(19\.9[0-9]|20\.0[0-9]),-(19\.9[0-9]|20\.0[0-9]),-(19\.9[0-9]|20\.0[0-9]),-(19\.9[0-9]|20\.0[0-9])$'"
check "page clicked Show in folder" wait_for 30 has_report shown
check "file manager asked to show the file" wait_for 20 asked_to_show "$path"
check "without one, the folder is opened" wait_for 20 folder_opened "${path%/*}"
check "and the hint line does not complain: $(field "$(report shown)" hint)" \
  bash -c "! grep -q 'Could not' <<< '$(field "$(report shown)" hint)'"
# Without a file manager (and an opener that finds nothing to open it with),
# Show in folder says so on the hint line.
recording_standins "$rec" "$stand" xdg-open=3
check "Show in folder without a file manager is said" wait_for 90 has_report show-failed
hint=$(field "$(report show-failed)" hint)
check "  on the hint line: $hint" \
  [ "$hint" = "Could not show the folder: no file manager: xdg-open found no program to open it with" ]
finish
