#!/usr/bin/env bash
# Installs what is missing, builds and starts the analyzer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
TRACELUX_TARGETS="tracelux sonvane" scripts/build.sh
if [ -z "${DISPLAY:-}" ]; then
  echo "tracelux: no X display (DISPLAY is unset); start it from a desktop session." >&2
  exit 1
fi
exec "${TRACELUX_BUILD_DIR:-build}/host/tracelux"
