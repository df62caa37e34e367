#!/usr/bin/env bash
# Installs what is missing, builds and runs every test (C++, page in Chromium,
# host under Xvfb, helper against a private sound server). Arguments go to
# CTest as they are: scripts/test.sh -R page, scripts/test.sh -L unit.
# Every test runs once: a failure is a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
scripts/build.sh
cd "${TRACELUX_BUILD_DIR:-build}"
started=$SECONDS
set +e
ctest --output-on-failure -j 2 "$@"
status=$?
set -e
elapsed=$((SECONDS - started))
printf 'Tests took %dm%02ds.\n' $((elapsed / 60)) $((elapsed % 60))
exit "$status"
