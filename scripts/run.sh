#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the program against the local sandbox, so it works without any outside service: installs
# what it needs, builds the program with every address pointed at the sandbox, starts the
# sandbox on 127.0.0.1, runs the program in its own working folder (build-sandbox/run, where
# its Config folder goes) and stops the sandbox when the program exits. The sandbox keeps its
# game state in build-sandbox/run/sandbox-state, so a gift claimed stays claimed in the next run;
# --fresh starts from the world as sandbox/world.json describes it.
# KORVEL_SANDBOX_PORT chooses the port (default 18080).
set -euo pipefail
cd "$(dirname "$0")/.."

fresh=0
for arg in "$@"; do
    case "$arg" in
    --fresh) fresh=1 ;;
    -h | --help)
        cat <<'USAGE'
usage: bash scripts/run.sh [--fresh]
Builds the program against the local sandbox and runs it in build-sandbox/run/.
The sandbox's game state is kept between runs in build-sandbox/run/sandbox-state/.
  --fresh   forget that state first: every account starts as sandbox/world.json describes it
KORVEL_SANDBOX_PORT chooses the sandbox's port (default 18080).
USAGE
        exit 0
        ;;
    *)
        echo "unknown argument '$arg' (try --help)" >&2
        exit 2
        ;;
    esac
done

bash scripts/install-deps.sh

source scripts/sandbox-run.sh
require_display scripts/run.sh
sandbox_address
build=build-sandbox
configure_sandbox_build "$build"
cmake --build "$build" --target korvel korvel-sandbox

state="$build/run/sandbox-state"
if [ "$fresh" = 1 ]; then
    rm -rf "$state"
    echo "Starting from a fresh sandbox world."
fi
mkdir -p "$build/run" "$state"
log="$build/sandbox.log"
start_sandbox "$build/sandbox/korvel-sandbox" "$log" --state-dir "$state"
echo "Sandbox: $(head -n 1 "$log"). Accounts to try: see sandbox/README.md (10001 / abc123)."
echo "Its game state is kept in $state between runs; 'bash scripts/run.sh --fresh' starts over."

cd "$build/run"
"../src/app/korvel"
