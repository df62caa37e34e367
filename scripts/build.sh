#!/usr/bin/env bash
# Configures and builds into build/ (or $TRACELUX_BUILD_DIR): every target, or
# only those named in $TRACELUX_TARGETS.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${TRACELUX_BUILD_DIR:-build}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
# shellcheck disable=SC2086
cmake --build "$dir" -j "$(nproc)" ${TRACELUX_TARGETS:+--target $TRACELUX_TARGETS}
