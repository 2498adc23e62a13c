#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds every libFuzzer target with clang (address and undefined-behaviour sanitizers) and runs
# each one. With no argument, each target runs once over every input of its committed corpus
# (fuzz/corpus/<target>/). With a number of seconds, each target fuzzes that long from its
# corpus, writing what it finds into build-fuzz/found/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
seconds="${1:-0}"
only="${2:-}"
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVEL_BUILD_FUZZ=ON -DKORVEL_BUILD_TESTS=OFF -DKORVEL_BUILD_GUI=OFF \
    -DKORVEL_SANITIZE=address,undefined -DKORVEL_WERROR=ON
cmake --build "$build"
for target in "$build"/fuzz/*_fuzz; do
    name=$(basename "$target")
    [ -n "$only" ] && [ "$name" != "$only" ] && continue
    corpus="fuzz/corpus/$name"
    mkdir -p "$corpus"
    if [ "$seconds" = 0 ]; then
        echo "== $name over $(find "$corpus" -type f | wc -l) corpus inputs"
        find "$corpus" -type f -print0 | xargs -0 -r "$target" -runs=1 2>&1 | tail -n 3
    else
        found="$build/found/$name"
        mkdir -p "$found"
        echo "== $name fuzzing for $seconds s"
        "$target" -max_total_time="$seconds" -print_final_stats=1 -max_len=65536 "$found" "$corpus"
    fi
done
