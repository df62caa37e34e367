# Sourced by the host's shell tests: starting a built host, finding the
# programs it runs and recording the programs it starts.
#   start_host <host> <helper> <work>   copies <host> to <work>/bin/tracelux beside a link to <helper>
#                                       (where the host looks for it) and starts it from <work>/run,
#                                       its standard error in <work>/host.err; sets host_pid (variables
#                                       set before the call reach the host: HELPER_STANDIN=echo start_host ...)
#   end_host                            ends the host of host_pid, if there is one, and waits for it
#   wait_host <seconds>                 waits for the host to end by itself (SIGKILL after <seconds>);
#                                       sets status to its exit status and clears host_pid
#   web_process / helper_process        the pid of the host's web process / helper ("" if none runs)
#   new_helper <pid>                    a helper of the host's runs, another than <pid>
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

end_host() { [ -z "$host_pid" ] || { kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null; }; }
wait_host() {
  local guard
  ( sleep "$1"; kill -9 "$host_pid" 2>/dev/null ) &
  guard=$!
  wait "$host_pid"
  status=$?
  kill "$guard" 2>/dev/null
  host_pid=
}
web_process() { pgrep -P "$host_pid" -f WebKitWebProcess | head -n1; }
helper_process() { pgrep -P "$host_pid" -x sonvane | head -n1; }
new_helper() { local p; p=$(helper_process); [ -n "$p" ] && [ "$p" != "$1" ]; }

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
