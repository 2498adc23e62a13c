#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a C++ file of ours differs from what clang-format makes of it, or when a source file
# (C++, CMake, shell) lacks its licence line among its first two lines.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.h' '*.cpp' '*.hpp' '*.cc')
[ ${#files[@]} -eq 0 ] && exit 0
clang-format --dry-run --Werror "${files[@]}"

unlicensed=0
while IFS= read -r file; do
    case "$file" in */corpus/*) continue ;; esac
    if ! head -n 2 "$file" | grep -q 'SPDX-License-Identifier: GPL-3.0-or-later'; then
        echo "$file: no SPDX-License-Identifier line at its top" >&2
        unlicensed=$((unlicensed + 1))
    fi
done < <(git ls-files '*.h' '*.cpp' '*.h.in' '*.cmake' '*CMakeLists.txt' '*.sh' .ci/run \
    'dist/completion/*')
[ "$unlicensed" -eq 0 ]
