#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The whole test suite: installs what it needs, configures, builds (with the benchmarks, so they
# keep compiling) and runs every test. BUILD_DIR and KORVEL_CMAKE_ARGS adjust the build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build="${BUILD_DIR:-build}"
# shellcheck disable=SC2086
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_WERROR=ON \
    -DKORVEL_BUILD_BENCH=ON ${KORVEL_CMAKE_ARGS:-}
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j2 --timeout 300
