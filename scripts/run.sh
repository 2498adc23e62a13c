#!/usr/bin/env bash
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

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    cat >&2 <<'MSG'
There is no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).
Run this command from a desktop session, or give it a virtual display:

    xvfb-run -a bash scripts/run.sh

(xvfb-run comes with the Debian package xvfb, which this command has installed).
MSG
    exit 1
fi

port="${KORVEL_SANDBOX_PORT:-18080}"
case "$port" in
'' | *[!0-9]*)
    echo "KORVEL_SANDBOX_PORT must be a port number, not '$port'" >&2
    exit 1
    ;;
esac
base="http://127.0.0.1:$port"
build=build-sandbox

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_BUILD_TESTS=OFF \
    -DKORVEL_GAME_SERVER="$base" -DKORVEL_LOGIN_SERVER="$base" -DKORVEL_CAPTCHA_SERVER="$base" \
    -DKORVEL_LOGIN_RETURN="$base/qzone/v5/loginsucc.html?para=izone" \
    -DKORVEL_FORUM_ADDRESS="$base/forum" -DKORVEL_HELP_PAGE_ADDRESS="$base/update/viduz.html" \
    -DKORVEL_UPDATE_NOTICE_ADDRESSES="$base/update.html;$base/update.txt" >/dev/null
cmake --build "$build" --target korvel korvel-sandbox

state="$build/run/sandbox-state"
if [ "$fresh" = 1 ]; then
    rm -rf "$state"
    echo "Starting from a fresh sandbox world."
fi
mkdir -p "$build/run" "$state"
log="$build/sandbox.log"
"$build/sandbox/korvel-sandbox" --host 127.0.0.1 --port "$port" --state-dir "$state" >"$log" 2>&1 &
sandbox=$!
trap 'kill "$sandbox" 2>/dev/null || true; wait "$sandbox" 2>/dev/null || true' EXIT

for _ in $(seq 1 100); do
    grep -q '^listening on' "$log" 2>/dev/null && break
    if ! kill -0 "$sandbox" 2>/dev/null; then
        echo "The sandbox did not start (port $port busy? set KORVEL_SANDBOX_PORT):" >&2
        cat "$log" >&2
        exit 1
    fi
    sleep 0.1
done
echo "Sandbox: $(head -n 1 "$log"). Accounts to try: see sandbox/README.md (10001 / abc123)."
echo "Its game state is kept in $state between runs; 'bash scripts/run.sh --fresh' starts over."

cd "$build/run"
"../src/app/korvel"
