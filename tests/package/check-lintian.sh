#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Debian's own checks of a built package: lintian with its informational tags and the overridden
# ones shown. Fails on an error or a warning, and on any hardening-* tag, whatever its level: each
# says a program lacks one of the protections Debian's packages have (stack protector,
# _FORTIFY_SOURCE, read-only relocations, immediate binding, PIE). dist/lintian-overrides holds
# the deliberate exceptions, each with its reason; an overridden tag is shown ("O:") and passes.
#
#   check-lintian.sh PACKAGE.deb
set -euo pipefail
deb="${1:?usage: check-lintian.sh PACKAGE.deb}"
status=0
report=$(lintian -I --show-overrides --fail-on error,warning --tag-display-limit 0 "$deb") ||
    status=$?
[ -z "$report" ] || echo "$report"
# A tag line reads "I: korvel: hardening-no-bindnow [usr/bin/korvel]".
hardening=$(grep -E '^[A-NP-Z]: [^ ]+: hardening-' <<<"$report" || true)
if [ -n "$hardening" ]; then
    echo "FAIL: lintian finds programs built without Debian's hardening:" >&2
    echo "$hardening" >&2
    exit 1
fi
[ "$status" -eq 0 ] || echo "FAIL: lintian reports errors or warnings (status $status)" >&2
exit "$status"
