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
# CTest's own record of the run (Testing/Temporary/LastTest.log) is written
# again by any later ctest in this folder (a test lists the tests with one), so
# the run's console output is kept in a file of its own and read from there.
output=$(mktemp "${TMPDIR:-/tmp}/tracelux-ctest.XXXXXX")
trap 'rm -f "$output"' EXIT
set +e
ctest --output-on-failure -j 2 --repeat until-pass:2 --output-log "$output" "$@"
status=$?
set -e
elapsed=$((SECONDS - started))
# Each run of a test ends in a line "... Test #<n>: <name> ..... <result>": a
# test whose name ends a run in failure and another in "Passed" was retried.
retried=$(awk '/ Test +#[0-9]+: /{
                 for (i = 1; i <= NF; i++) if ($i ~ /^#[0-9]+:$/) { name = $(i + 1); break }
                 if ($0 ~ /Passed +[0-9.]+ sec$/) passed[name] = 1; else failed[name] = 1 }
               END { for (n in failed) if (n in passed) print n }' "$output" | sort -u)
if [ -n "$retried" ]; then
  echo
  echo "These tests failed once and passed on their second run (flaky; see the output above):"
  echo "$retried" | sed 's/^/  /'
else
  echo "No test needed a second run."
fi
printf 'Tests took %dm%02ds.\n' $((elapsed / 60)) $((elapsed % 60))
exit "$status"
