#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs a built package with dpkg into a fresh root folder and checks what a player gets: the
# file list, the desktop entry, the AppStream metainfo, the timer's units, that apt could install
# it with its dependencies on this system, and that the installed programs start.
#
#   check-package.sh PACKAGE.deb
set -euo pipefail
deb="$(realpath "${1:?usage: check-package.sh PACKAGE.deb}")"
root="$(mktemp -d)"
home="$(mktemp -d)"
trap 'rm -rf "$root" "$home"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# A root of its own: an empty dpkg database, nothing else.
bash "$(dirname "$0")/../../scripts/install-into-root.sh" "$deb" "$root"

expected=(
    usr/bin/korvel
    usr/bin/korvel-daily
    usr/bin/korvel-update
    usr/bin/korvel-verify
    usr/share/applications/korvel.desktop
    usr/share/metainfo/example.korvel.Korvel.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/korvel.svg
    usr/share/korvel/updater-trust-anchors.pem
    usr/share/korvel/help/index.html
    usr/lib/systemd/user/korvel-daily.service
    usr/lib/systemd/user/korvel-daily.timer
    usr/lib/systemd/user/korvel-daily-check.service
    usr/lib/systemd/user/korvel-daily-check.timer
    usr/share/doc/korvel/copyright
    usr/share/doc/korvel/changelog.gz
    usr/share/doc/korvel/README
    usr/share/lintian/overrides/korvel
    usr/share/bash-completion/completions/korvel-daily
)
for program in korvel korvel-daily korvel-update korvel-verify; do
    expected+=("usr/share/man/man1/$program.1.gz")
done
for size in 16 24 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/korvel.png")
done
for file in "${expected[@]}"; do
    [ -f "$root/$file" ] || fail "the package does not install /$file"
done
for program in korvel korvel-daily korvel-update korvel-verify; do
    [ -x "$root/usr/bin/$program" ] || fail "/usr/bin/$program is not executable"
done
# Only the usual folders; nothing of the build or the tests.
unexpected=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -vE '^\./usr/(bin|share|lib/systemd/user)(/|$)|^\./(usr/)?$|^\./usr/lib/$|^\./usr/lib/systemd/$' || true)
[ -z "$unexpected" ] || fail "unexpected files in the package: $unexpected"

desktop-file-validate "$root/usr/share/applications/korvel.desktop" || fail "desktop entry"
grep -qx 'Categories=Game;' "$root/usr/share/applications/korvel.desktop" ||
    fail "the desktop entry is not in the Game category"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/example.korvel.Korvel.metainfo.xml" >/dev/null ||
    fail "metainfo"
# The user manager's rules, on copies of the units whose program is the fresh root's (the
# verifier looks for it on this system, and user units cannot be verified below a root).
units="$home/units"
mkdir -p "$units" "$home/runtime"
chmod 0700 "$home/runtime"
for unit in korvel-daily.service korvel-daily.timer korvel-daily-check.service \
    korvel-daily-check.timer; do
    sed "s|/usr/bin/korvel-daily|$root/usr/bin/korvel-daily|g" \
        "$root/usr/lib/systemd/user/$unit" >"$units/$unit"
done
if ! out=$(XDG_RUNTIME_DIR="$home/runtime" systemd-analyze verify --user \
    "$units/korvel-daily.service" "$units/korvel-daily.timer" "$units/korvel-daily-check.service" \
    "$units/korvel-daily-check.timer" 2>&1) || [ -n "$out" ]; then
    fail "systemd units: $out"
fi

version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libqt6charts6 libcurl4 libjsoncpp25 libpugixml1v5 libssl3 \
    libsqlite3-0 qt6-qpa-plugins qt6-translations-l10n fonts-noto-cjk fonts-wine; do
    grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
[ "$(basename "$deb")" = "korvel_${version}_amd64.deb" ] || fail "package file name $(basename "$deb")"
# apt resolves every dependency from the archive (a dry run: nothing is installed).
apt-get install --simulate -q "$deb" >/dev/null || fail "apt-get cannot install the package"

# The installed programs start: the round's help, and the window, offscreen, for a second in
# the player's data folder, which it creates.
for program in korvel korvel-daily korvel-update korvel-verify; do
    "$root/usr/bin/$program" --help >/dev/null || fail "$program --help"
done
for program in korvel korvel-daily; do
    shown=$("$root/usr/bin/$program" --version) || fail "$program --version"
    [ "$shown" = "$program $version" ] || fail "$program --version says: $shown"
done
set +e
HOME="$home" XDG_DATA_HOME= QT_QPA_PLATFORM=offscreen timeout 2 "$root/usr/bin/korvel" --data-folder \
    >/dev/null 2>&1
status=$?
set -e
[ "$status" -eq 124 ] || fail "the installed window ended with status $status within a second"
[ -d "$home/.local/share/korvel" ] || fail "the window did not make the data folder"

if [ "$failures" -ne 0 ]; then
    echo "package check: $failures failure(s)" >&2
    exit 1
fi
echo "package check: $(basename "$deb") ($version) installs ${#expected[@]} files and starts"
