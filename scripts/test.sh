#!/usr/bin/env bash
# Installs what is missing, builds and runs every test (C++, page in Chromium,
# host under Xvfb, helper against a private sound server).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
scripts/build.sh
cd "${TRACELUX_BUILD_DIR:-build}"
# A test that fails is run once more: the display, sound-server and browser tests
# share two cores with each other, and a failure on both runs is a real one.
ctest --output-on-failure -j 2 --repeat until-pass:2 "$@"
