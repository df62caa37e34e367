# Sourced by the host's scenario tests, after host_session.sh: a probe page
# that reports through `open_url` to a recording xdg-open in $stand, its calls
# under $rec.
#   scenario_standins                   sets rec and stand under $XSESSION_TMP and writes the stand-ins:
#                                       xdg-open records and succeeds; gdbus records and fails, as it
#                                       does without a file manager on the session bus
#   start_scenario_host <host>          copies <host> to $XSESSION_TMP/app/tracelux and starts it with
#                                       $stand first on PATH, output in $XSESSION_TMP/host.out and
#                                       host.err; sets pid and ends the host on exit
#   report <step>                       the folder of the first probe report of that step
#   has_report <step>                   there is a report of that step
#   field <report folder> <key>         the report's decoded value, written raw to stdout
#   asked_to_show <file>                gdbus was asked to show <file> in its folder
#   folder_opened <folder>              xdg-open was started with <folder> as its one argument
scenario_standins() {
  rec="$XSESSION_TMP/calls"
  stand="$XSESSION_TMP/standins"
  recording_standins "$rec" "$stand" xdg-open=0 gdbus=1
}

start_scenario_host() {
  mkdir -p "$XSESSION_TMP/app"
  cp "$1" "$XSESSION_TMP/app/tracelux"
  PATH="$stand:$PATH" "$XSESSION_TMP/app/tracelux" > "$XSESSION_TMP/host.out" 2> "$XSESSION_TMP/host.err" &
  pid=$!
  trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null' EXIT
}

report() {
  local d
  for d in "$rec"/xdg-open.*; do
    [ -f "$d/1" ] || continue
    case "$(head -c 200 "$d/1")" in "https://probe.invalid/?step=$1&"*) echo "$d"; return 0 ;; esac
  done
  return 1
}
has_report() { report "$1" > /dev/null; }
field() {
  local v
  v=$(tr '&?' '\n\n' < "$1/1" | sed -n "s/^$2=//p" | head -n 1)
  printf '%b' "${v//%/\\x}"
}
asked_to_show() {
  local d
  for d in "$rec"/gdbus.*; do
    [ -f "$d/argc" ] && grep -qxF "['file://$1']" "$d"/[0-9]* 2>/dev/null && return 0
  done
  return 1
}
folder_opened() {
  local d
  for d in "$rec"/xdg-open.*; do
    [ "$(cat "$d/argc" 2>/dev/null)" = 1 ] && [ "$(cat "$d/1")" = "$1" ] && return 0
  done
  return 1
}
