#!/usr/bin/env bash
# Installs what is missing, builds and runs every test (C++, page in Chromium,
# host under Xvfb, helper against a private sound server). Arguments go to
# CTest as they are: scripts/test.sh -R page, scripts/test.sh -L unit.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
scripts/build.sh
cd "${TRACELUX_BUILD_DIR:-build}"
# A test that fails is run once more: the display, sound-server and browser
# tests share the machine's cores with each other, and a failure on both runs
# is a real one. A test that passed only on its second run is named below, so
# that a flaky test is seen and made robust rather than hidden.
started=$SECONDS
set +e
ctest --output-on-failure -j 2 --repeat until-pass:2 "$@"
status=$?
set -e
elapsed=$((SECONDS - started))
log=Testing/Temporary/LastTest.log
if [ -f "$log" ]; then
  # Each run of a test is one entry "<n>/<total> Test: <name>", ended by
  # "Test Passed." or "Test Failed.": a name met twice ran twice.
  retried=$(awk '/^[0-9]+\/[0-9]+ Test: /{name=$3; runs[name]++}
                 /^Test Passed\./{if (runs[name] > 1) print name}' "$log" | sort -u)
  if [ -n "$retried" ]; then
    echo
    echo "These tests failed once and passed on their second run (flaky; see the output above):"
    echo "$retried" | sed 's/^/  /'
  else
    echo "No test needed a second run."
  fi
fi
printf 'Tests took %dm%02ds.\n' $((elapsed / 60)) $((elapsed % 60))
exit "$status"
