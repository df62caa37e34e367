#!/usr/bin/env bash
# Builds the Debian package tracelux_<version>_<arch>.deb in build-deb/ (or
# $TRACELUX_PACKAGE_DIR): a release build for the prefix /usr, packed by
# cpack. Run it as a user; only missing build packages are installed (sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
dir=${TRACELUX_PACKAGE_DIR:-build-deb}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DTRACELUX_TESTS=OFF "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
(cd "$dir" && cpack -G DEB)
ls "$dir"/tracelux_*.deb
