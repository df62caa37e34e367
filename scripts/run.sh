#!/usr/bin/env bash
# Installs what is missing, builds and starts the analyzer. Needs a desktop
# session; as a user (not root) it asks sudo only to install missing packages.
set -euo pipefail
cd "$(dirname "$0")/.."
# Checked first: without a display nothing is installed or built.
if [ -z "${DISPLAY:-}" ]; then
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "tracelux: this Wayland session runs without XWayland (DISPLAY is unset); the analyzer needs an X11 display (XWayland)." >&2
  else
    echo "tracelux: no X display (DISPLAY is unset); start it from a desktop session." >&2
  fi
  exit 1
fi
scripts/install-deps.sh run
TRACELUX_TARGETS="tracelux sonvane" scripts/build.sh
exec "${TRACELUX_BUILD_DIR:-build}/host/tracelux"
