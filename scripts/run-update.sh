#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Shows an update happen, offline, against the local sandbox: builds the program as run.sh does
# (every address pointed at the sandbox), with the trust anchors and publisher of a throwaway
# certificate authority made in the build folder; signs the updater and a newer build of the
# program with it; starts the sandbox with a world that announces both; and runs a copy of the
# program in build-sandbox/update-run/.
#
# At start the program finds the newer version announced, downloads the updater to
# Config/AutoUpdate.exe, checks its signature and starts it; the updater downloads the newer
# program, checks it and waits. Close the window: the updater replaces update-run/korvel (the
# old one is kept as korvel.old until the new one has started) and starts the new version,
# whose caption shows the higher version. The updater writes what it did to
# update-run/Logs/update.log. The sandbox stops when the new version's window closes.
# KORVEL_SANDBOX_PORT chooses the port (default 18080).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

source scripts/sandbox-run.sh
require_display scripts/run-update.sh
sandbox_address
build=build-sandbox
served="$PWD/$build/sandbox-update"
configure_sandbox_build "$build" -DKORVEL_UPDATER_PUBLISHER="Korvel Sandbox Publisher" \
    -DKORVEL_UPDATER_TRUST_ANCHORS="$served/anchors.pem"
cmake --build "$build" --target korvel korvel-sandbox sandbox_update

# A fresh copy of the program in a folder of its own: that copy is what gets replaced.
run="$build/update-run"
rm -rf "$run"
mkdir -p "$run"
cp "$build/src/app/korvel" "$run/korvel"

log="$build/sandbox-update.log"
start_sandbox "$build/sandbox/korvel-sandbox" "$log" --world "$served/world.json"
echo "Sandbox: $(head -n 1 "$log"). It announces a newer version of the program."
echo "Close the window to let the updater replace the program and start the new version."

# However the old program ends, the updater goes on.
(cd "$run" && ./korvel) || true

# The old program has ended; the updater now replaces it and starts the new version.
for _ in $(seq 1 300); do
    [ -s "$run/Logs/update.log" ] && break
    sleep 0.1
done
if [ ! -s "$run/Logs/update.log" ]; then
    echo "The updater wrote nothing to $run/Logs/update.log." >&2
    exit 1
fi
echo "Logs/update.log: $(tail -n 1 "$run/Logs/update.log")"
started=$(sed -n 's/.*(process \([0-9]*\))$/\1/p' "$run/Logs/update.log" | tail -n 1)
if [ -n "$started" ]; then
    echo "The new version runs (process $started); the sandbox serves until its window closes."
    while kill -0 "$started" 2>/dev/null; do
        sleep 0.5
    done
fi
