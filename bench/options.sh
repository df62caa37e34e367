# Sourced by the benchmarks: their options and the programs they need.
#   bench_options "NAMES" "HELP" "$@"
#     NAMES   the options taken as "--name value" (a space-separated list);
#             each sets the variable of its name, dashes made underscores
#     HELP    the lines of the script's own header that -h and --help print
#             (a sed range, e.g. 2,24)
#   A bare argument is the build folder: `build` is set to it, made absolute.
#   require_built "TARGETS" FILE...   ends the script with one line naming
#                                     what to build when a FILE is missing

bench_options() {
  local names=" $1 " help=$2 key
  shift 2
  while [ $# -gt 0 ]; do
    case "$1" in
      -h|--help) sed -n "${help}p" "$0"; exit 0 ;;
      --*)
        key=${1#--}
        if [[ $names != *" $key "* ]] || [ $# -lt 2 ]; then echo "unknown option $1" >&2; exit 2; fi
        printf -v "${key//-/_}" '%s' "$2"
        shift 2 ;;
      -*) echo "unknown option $1" >&2; exit 2 ;;
      *) build=$1; shift ;;
    esac
  done
  build=$(cd "$build" && pwd)
}

require_built() {
  local what=$1 f
  shift
  for f in "$@"; do
    [ -x "$f" ] || { echo "missing $f: build $what first" >&2; exit 1; }
  done
}
