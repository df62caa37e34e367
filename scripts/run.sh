#!/usr/bin/env bash
# Installs what is missing, builds and starts the analyzer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "tracelux: no graphical display (DISPLAY and WAYLAND_DISPLAY are unset); start it from a desktop session." >&2
  exit 1
fi
exec "${TRACELUX_BUILD_DIR:-build}/host/tracelux"
