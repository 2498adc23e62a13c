#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that no library under src/ includes a folder above it. The layers, lowest first, are
# the folders in the order the top-level CMakeLists.txt adds them; a file may include its own
# folder and the folders before it, never one after it. Nor may it include a folder below it
# that is no layer under its own: each folder names the layers it builds on (uses below), and
# it may include those and what they build on, nothing else (ui, beside the core, never
# includes daily). Prints every such include and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
order=$(sed -nE 's/^foreach\(part (.*)\)$/\1/p' CMakeLists.txt | grep -w platform | head -n 1)
if [ -z "$order" ]; then
    echo "check-layers: the list of layers was not found in CMakeLists.txt" >&2
    exit 2
fi
declare -A rank
i=0
for folder in $order; do
    rank[$folder]=$i
    i=$((i + 1))
done
# The layers each folder builds on directly.
declare -A uses=(
    [platform]=""
    [game]="platform"
    [net]="platform"
    [qq]="net"
    [client]="game qq"
    [session]="client"
    [routine]="session"
    [accounts]="routine"
    [history]="routine"
    [update]="net"
    [notify]="net"
    [daily]="accounts history notify"
    [ui]="platform"
    [login]="accounts ui"
    [app]="login update history notify"
    [tools]="update"
)
# The folders a folder may include: itself and, repeatedly, what the ones in the list build on.
below() {
    local -A seen=([$1]=1)
    local queue=("$1")
    while [ ${#queue[@]} -gt 0 ]; do
        local next=${queue[0]}
        queue=("${queue[@]:1}")
        for used in ${uses[$next]-}; do
            if [ -z "${seen[$used]+set}" ]; then
                seen[$used]=1
                queue+=("$used")
            fi
        done
    done
    echo "${!seen[@]}"
}
status=0
for folder in src/*/; do
    folder=$(basename "$folder")
    if [ -z "${rank[$folder]+set}" ]; then
        echo "src/$folder: not among the layers in CMakeLists.txt ($order)"
        status=1
        continue
    fi
    if [ -z "${uses[$folder]+set}" ]; then
        echo "src/$folder: not in the list of what each layer builds on (scripts/check-layers.sh)"
        status=1
        continue
    fi
    allowed=" $(below "$folder") "
    while IFS=: read -r file line included; do
        if [ -z "${rank[$included]+set}" ]; then
            continue
        fi
        if [ "${rank[$included]}" -gt "${rank[$folder]}" ]; then
            echo "$file:$line: $folder includes $included, a layer above it"
            status=1
        elif [[ "$allowed" != *" $included "* ]]; then
            echo "$file:$line: $folder includes $included, which it does not build on"
            status=1
        fi
    done < <(grep -rnoE '^#include "[a-z]+/' "src/$folder" --include='*.h' --include='*.cpp' |
        sed -E 's/#include "([a-z]+)\/$/\1/')
done
[ $status -eq 0 ] && echo "check-layers: no upward or sideways include ($order)"
exit $status
