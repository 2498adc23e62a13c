#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the program against the local sandbox, so it works without any outside service: installs
# what it needs, builds the program, korvel-daily and the sandbox with every address pointed at
# the sandbox, starts the sandbox on 127.0.0.1, runs the program in its own working folder
# (build-sandbox/run, where its Config folder goes) and stops the sandbox when the program exits.
# The sandbox keeps its game state and the saved sessions it handed out in
# build-sandbox/run/sandbox-state, so a gift claimed stays claimed in the next run; --fresh
# starts from the world as sandbox/world.json describes it. --sandbox-only starts the sandbox
# alone, in the foreground, until Ctrl-C: for korvel-daily, which has no window to wait for.
# --history first gives the sandbox's accounts a month of rounds in build-sandbox/run's history
# (history.sqlite), so that the window's statistics (操作 > 统计) show a chart at once.
# KORVEL_SANDBOX_PORT chooses the port (default 18080).
set -euo pipefail
cd "$(dirname "$0")/.."

fresh=0
alone=0
history=0
for arg in "$@"; do
    case "$arg" in
    --fresh) fresh=1 ;;
    --history) history=1 ;;
    --sandbox-only) alone=1 ;;
    -h | --help)
        cat <<'USAGE'
usage: bash scripts/run.sh [--fresh] [--history] [--sandbox-only]
Builds the program and korvel-daily against the local sandbox and runs the program in
build-sandbox/run/. The sandbox's game state and saved sessions are kept between runs in
build-sandbox/run/sandbox-state/.
  --fresh          forget that state first: every account starts as sandbox/world.json
                   describes it, and no saved session is taken any more
  --history        give the sandbox's accounts 30 days of rounds in the history
                   (build-sandbox/run/history.sqlite; days with rounds stay as they are),
                   so that 操作 > 统计(&T) shows a month at once; --fresh does not forget them
  --sandbox-only   start only the sandbox, on the same port with the same kept state, and
                   keep it running until Ctrl-C (no display needed); then, in another terminal:
                   cd build-sandbox/run && ../src/daily/korvel-daily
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
if [ "$alone" = 0 ]; then
    require_display scripts/run.sh
fi
sandbox_address
build="build-sandbox"
configure_sandbox_build "$build"
if [ "$alone" = 1 ]; then
    cmake --build "$build" --target korvel-sandbox korvel-daily
else
    cmake --build "$build" --target korvel korvel-sandbox korvel-daily
fi

state="$build/run/sandbox-state"
if [ "$fresh" = 1 ]; then
    rm -rf "$state"
    echo "Starting from a fresh sandbox world."
fi
mkdir -p "$build/run" "$state"
if [ "$history" = 1 ]; then
    "$build/sandbox/korvel-sandbox" --fill-history "$build/run/history.sqlite"
fi

if [ "$alone" = 1 ]; then
    require_free_port
    cd "$build/run"
    cat <<MSG
The sandbox alone, on $base, its game state and saved sessions kept in $state.
Accounts to try: see sandbox/README.md (10001 / abc123). Stop it with Ctrl-C.
A daily round against it, from another terminal in $(pwd):
    ../src/daily/korvel-daily
Notices to a phone land on $base/notify (a channel with --server $base/notify/KIND).
MSG
    # In the foreground: Ctrl-C reaches it, and it ends cleanly with status 0.
    status=0
    ../sandbox/korvel-sandbox --host 127.0.0.1 --port "$port" --state-dir sandbox-state || status=$?
    if [ "$status" != 0 ]; then
        # Another program took the port between the check above and the sandbox's start.
        exit "$status"
    fi
    echo "The sandbox stopped; its state stays in $state."
    exit 0
fi

log="$build/sandbox.log"
start_sandbox "$build/sandbox/korvel-sandbox" "$log" --state-dir "$state"
echo "Sandbox: $(head -n 1 "$log"). Accounts to try: see sandbox/README.md (10001 / abc123)."
echo "Its game state is kept in $state between runs; 'bash scripts/run.sh --fresh' starts over."
echo "korvel-daily against it: 'bash scripts/run.sh --sandbox-only' keeps the sandbox running."
echo "Notices to a phone land on $base/notify (a channel with --server $base/notify/KIND)."

cd "$build/run"
"../src/app/korvel"
