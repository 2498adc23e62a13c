# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Shared by scripts/run.sh and scripts/run-update.sh (sourced, not run): the display check, the
# sandbox's port, the program built with every address pointed at the sandbox, and the sandbox
# started on 127.0.0.1 and stopped when the calling script ends.

# Ends the calling script with advice when there is no display to show the window on.
# $1: the calling script's path, for the advice.
require_display() {
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
        cat >&2 <<MSG
There is no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).
Run this command from a desktop session, or give it a virtual display:

    xvfb-run -a bash $1

(xvfb-run comes with the Debian package xvfb, which this command has installed).
MSG
        exit 1
    fi
}

# Sets port and base from KORVEL_SANDBOX_PORT (default 18080); ends the script when it is no
# port number.
sandbox_address() {
    port="${KORVEL_SANDBOX_PORT:-18080}"
    case "$port" in
    '' | *[!0-9]*)
        echo "KORVEL_SANDBOX_PORT must be a port number, not '$port'" >&2
        exit 1
        ;;
    esac
    base="http://127.0.0.1:$port"
}

# Configures build folder $1 with every address pointed at $base; the other arguments are more
# cache settings.
configure_sandbox_build() {
    local build="$1"
    shift
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_BUILD_TESTS=OFF \
        -DKORVEL_GAME_SERVER="$base" -DKORVEL_LOGIN_SERVER="$base" -DKORVEL_CAPTCHA_SERVER="$base" \
        -DKORVEL_PTLOGIN_SERVER="$base" -DKORVEL_CONNECT_SERVER="$base" -DKORVEL_WAP_SERVER="$base" \
        -DKORVEL_LOGIN_RETURN="$base/qzone/v5/loginsucc.html?para=izone" \
        -DKORVEL_FORUM_ADDRESS="$base/forum" -DKORVEL_HELP_PAGE_ADDRESS="$base/update/viduz.html" \
        -DKORVEL_UPDATE_NOTICE_ADDRESSES="$base/update.html;$base/update.txt" "$@" >/dev/null
}

# Says that $port is taken and what to do, on standard error.
say_port_busy() {
    cat >&2 <<MSG
Port $port on 127.0.0.1 is in use: another program listens there, perhaps a sandbox started
with 'bash scripts/run.sh --sandbox-only' or by another run (stop it with Ctrl-C in its
terminal), and the sandbox does not share a port. Stop that program, or choose another port
for this build: KORVEL_SANDBOX_PORT=18081 bash $0
MSG
}

# Ends the script, saying so, when something already listens on 127.0.0.1:$port.
require_free_port() {
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        say_port_busy
        exit 1
    fi
}

# Starts the sandbox program $1 on $port with its output in log file $2 and the other arguments
# as its options; sets sandbox to its process and stops it when the script exits. Returns once
# it listens; ends the script when it does not start.
start_sandbox() {
    local program="$1" log="$2"
    shift 2
    require_free_port
    "$program" --host 127.0.0.1 --port "$port" "$@" >"$log" 2>&1 &
    sandbox=$!
    trap 'kill "$sandbox" 2>/dev/null || true; wait "$sandbox" 2>/dev/null || true' EXIT
    for _ in $(seq 1 100); do
        grep -q '^listening on' "$log" 2>/dev/null && return 0
        if ! kill -0 "$sandbox" 2>/dev/null; then
            if grep -q 'the port is in use' "$log"; then
                say_port_busy
            else
                echo "The sandbox did not start:" >&2
                cat "$log" >&2
            fi
            exit 1
        fi
        sleep 0.1
    done
}
