# Sourced by shell tests: TAP-like checks and polling.
#   check <description> <command...>   runs the command, prints "ok - …" or "not ok - …"
#   wait_for <seconds> <command...>     polls the command every 0.1 s until it succeeds
#   finish                              prints "N passed, N failed"; status 1 if any failed
#   now / elapsed <start>               the time in seconds; seconds since <start> (one decimal)
#   gone <pid>                          no process <pid> runs (an empty <pid> counts as gone)
fails=0
passes=0
check() {
  local what=$1; shift
  if "$@"; then passes=$((passes + 1)); echo "ok - $what"; else fails=$((fails + 1)); echo "not ok - $what"; fi
}
wait_for() {
  local t=$1; shift
  local end=$((SECONDS + t))
  while [ $SECONDS -lt $end ]; do "$@" && return 0; sleep 0.1; done
  return 1
}
finish() {
  echo "$passes passed, $fails failed"
  [ "$fails" = 0 ]
}
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
gone() { [ -z "$1" ] || ! kill -0 "$1" 2>/dev/null; }
