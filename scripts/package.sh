#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package a player installs: installs what the build needs, configures the
# tested optimised build (stripped when packed) with the install prefix /usr in build-package/ (BUILD_DIR changes it), builds
# the programs and runs CPack. Prints the package's path on its last line:
#
#   sudo apt-get install ./build-package/packages/korvel_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh >/dev/null
build="${BUILD_DIR:-build-package}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_INSTALL_PREFIX=/usr -DKORVEL_BUILD_TESTS=OFF -DKORVEL_BUILD_BENCH=OFF \
    -DKORVEL_BUILD_SANDBOX=OFF -DKORVEL_WERROR=ON >/dev/null
cmake --build "$build"
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB >/dev/null)
package=$(ls "$build"/packages/korvel_*.deb)
echo "$package"
