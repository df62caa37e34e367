# Sourced by the host's shell tests: starting a built host and recording the
# programs it starts.
#   start_host <host> <helper> <work>   copies <host> to <work>/bin/tracelux beside a link to <helper>
#                                       (where the host looks for it) and starts it from <work>/run,
#                                       its standard error in <work>/host.err; sets host_pid
#   find_window                         sets wid to the visible window titled TRACELUX
#   recording_standins <rec> <dir> <program>=<status> ...
#                                       writes stand-ins into <dir> that record their arguments
#                                       (one file each, exactly as received, in a folder per call
#                                       under <rec>) and exit with <status>
start_host() {
  local host=$1 helper=$2 work=$3
  mkdir -p "$work/bin" "$work/run"
  cp "$host" "$work/bin/tracelux"
  ln -s "$helper" "$work/bin/sonvane"
  (cd "$work/run" && exec "$work/bin/tracelux" 2> "$work/host.err") &
  host_pid=$!
}

find_window() {
  wid=$(xdotool search --onlyvisible --name '^TRACELUX$' 2>/dev/null | head -1)
  [ -n "$wid" ]
}

recording_standins() {
  local rec=$1 dir=$2 spec prog status
  shift 2
  mkdir -p "$rec" "$dir"
  for spec in "$@"; do
    prog=${spec%%=*} status=${spec#*=}
    cat > "$dir/$prog" <<EOS
#!/bin/sh
d="$rec/$prog.\$(date +%s%N).\$\$"
mkdir "\$d.part" || exit 1
i=0
for a in "\$@"; do i=\$((i + 1)); printf '%s' "\$a" > "\$d.part/\$i"; done
echo "\$#" > "\$d.part/argc"
mv "\$d.part" "\$d"
exit $status
EOS
    chmod +x "$dir/$prog"
  done
}

# Scenario tests (a probe page that reports through `open_url` to a recording
# xdg-open in $stand, its calls under $rec):
#   start_scenario_host <host>          copies <host> to $XSESSION_TMP/app/tracelux and starts it with
#                                       $stand first on PATH, output in $XSESSION_TMP/host.out and
#                                       host.err; sets pid and ends the host on exit
#   report <step>                       the folder of the first probe report of that step
#   has_report <step>
#   field <report folder> <key>         the report's decoded value, written raw to stdout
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
