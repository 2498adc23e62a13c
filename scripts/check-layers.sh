#!/usr/bin/env bash
# Checks that no library under src/ includes a folder above it. The layers, lowest first, are
# the folders in the order the top-level CMakeLists.txt adds them; a file may include its own
# folder and the folders before it, never one after it. Prints every upward include and exits 1
# when there is one.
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
status=0
for folder in src/*/; do
    folder=$(basename "$folder")
    if [ -z "${rank[$folder]+set}" ]; then
        echo "src/$folder: not among the layers in CMakeLists.txt ($order)"
        status=1
        continue
    fi
    while IFS=: read -r file line included; do
        if [ -n "${rank[$included]+set}" ] && [ "${rank[$included]}" -gt "${rank[$folder]}" ]; then
            echo "$file:$line: $folder includes $included, a layer above it"
            status=1
        fi
    done < <(grep -rnoE '^#include "[a-z]+/' "src/$folder" --include='*.h' --include='*.cpp' |
        sed -E 's/#include "([a-z]+)\/$/\1/')
done
[ $status -eq 0 ] && echo "check-layers: no upward include ($order)"
exit $status
