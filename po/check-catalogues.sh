#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks each catalogue against the sources: every message marked with Tr or TrArgs is in it,
# translated and not fuzzy, and it holds no message the sources no longer have.
set -euo pipefail
top="${1:?usage: check-catalogues.sh SOURCE-FOLDER}"
cd "$top"
template=$(mktemp)
trap 'rm -f "$template"' EXIT
bash po/update-template.sh "$template"
status=0
for po in po/*.po; do
    missing=$(msgcomm --less-than=2 --no-location -u "$template" "$po" 2>/dev/null |
        grep -c '^msgid "..*"$' || true)
    stats=$(LC_ALL=C msgfmt --check --statistics -o /dev/null "$po" 2>&1)
    if [ "$missing" != 0 ]; then
        echo "$po: $missing messages are in only one of the sources and the catalogue:" >&2
        msgcomm --less-than=2 --no-location -u "$template" "$po" | grep '^msgid' >&2
        status=1
    fi
    if grep -qE 'fuzzy|untranslated' <<<"$stats"; then
        echo "$po: $stats" >&2
        status=1
    fi
done
exit $status
