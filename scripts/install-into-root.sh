#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs a built package with dpkg into a root folder of its own, with an empty dpkg database
# and nothing else, as a fresh system would get its files. The dependencies are this system's,
# not the root's: dpkg's complaints about them are left out, anything else it says is shown when
# it fails.
#
#   install-into-root.sh PACKAGE.deb ROOT
set -euo pipefail
deb="${1:?usage: install-into-root.sh PACKAGE.deb ROOT}"
root="${2:?usage: install-into-root.sh PACKAGE.deb ROOT}"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
if ! out=$(dpkg --root="$root" --log=/dev/null --force-depends --force-script-chrootless -i "$deb" 2>&1); then
    echo "$out" >&2
    exit 1
fi
