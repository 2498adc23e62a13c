#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws docs/installed.png: installs a built package into a fresh root folder, starts the program
# the way the desktop menu does (the entry's Exec line, with the root's bin folder first on the
# PATH) on a virtual display, and grabs the screen after a few seconds.
#
#   screenshot-installed.sh PACKAGE.deb [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
deb="$(realpath "${1:?usage: screenshot-installed.sh PACKAGE.deb [OUTPUT.png]}")"
out="$(realpath -m "${2:-docs/installed.png}")"
root="$(mktemp -d)"
home="$(mktemp -d)"
trap 'rm -rf "$root" "$home"' EXIT
bash scripts/install-into-root.sh "$deb" "$root"

entry="$root/usr/share/applications/korvel.desktop"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
# The Exec line of our entry has no field codes: its words are the program and its options.
read -r -a command <<<"$exec_line"
export HOME="$home" XDG_DATA_HOME="" PATH="$root/usr/bin:$PATH"
xvfb-run -a -s "-screen 0 640x560x24" bash -c '
    "$@" &
    program=$!
    sleep 8
    # The root grab leaves windows of another visual (the dialog) black: each window is
    # grabbed by itself and laid over the root at its place, the main window first.
    xwd -root -silent >"$HOME/root.xwd"
    layers=()
    for title in "KorvelQ" "登陆QQ"; do
        line=$(xwininfo -root -tree | grep "\"$title" | head -n 1)
        [ -n "$line" ] || continue
        id=$(awk "{print \$1}" <<<"$line")
        place=$(grep -oE "[0-9]+x[0-9]+\+[0-9]+\+[0-9]+ " <<<"$line" | head -n 1 | sed -E "s/^[0-9]+x[0-9]+//")
        xwd -id "$id" -silent >"$HOME/$id.xwd"
        layers+=("$HOME/$id.xwd" -geometry "${place% }" -composite)
    done
    /usr/bin/convert "$HOME/root.xwd" "${layers[@]}" "$HOME/screen.png"
    kill "$program"
    wait "$program" 2>/dev/null || true
' grab "${command[@]}"
/usr/bin/convert "$home/screen.png" -crop 640x560+0+0 +repage "$out"
echo "$out"
