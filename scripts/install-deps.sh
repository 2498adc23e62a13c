#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages listed in scripts/packages.txt that are not installed yet, and
# generates the locales the tests switch to. Needs root when anything is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

# The tests' locales: one with a decimal comma (the request numbers must not follow it), and the
# Chinese one korvel-daily speaks.
test_locales=(de_DE.UTF-8 zh_CN.UTF-8)
make_locales() {
    local name
    for name in "${test_locales[@]}"; do
        # "locale -a" lists de_DE.UTF-8 as de_DE.utf8.
        if locale -a 2>/dev/null | grep -qix "${name%%.*}.utf-\?8"; then
            continue
        fi
        if [ "$(id -u)" -ne 0 ]; then
            echo "The locale $name is missing and generating it needs root" >&2
            exit 1
        fi
        echo "Generating the locale $name"
        localedef -i "${name%%.*}" -f UTF-8 "$name"
    done
}
mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$here/packages.txt")
missing=()
for pkg in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$pkg")
done
if [ ${#missing[@]} -eq 0 ]; then
    make_locales
    exit 0
fi
echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
    echo "These packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
make_locales
