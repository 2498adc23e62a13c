#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# systemd-analyze verify of the given user units, in a runtime folder of their own; any warning
# it prints fails too, as a unit with an ignored line would not do what it says.
set -euo pipefail
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
output=$(systemd-analyze verify --user "$@" 2>&1) || {
    echo "$output"
    exit 1
}
if [ -n "$output" ]; then
    echo "$output"
    exit 1
fi
echo "verified: $*"
