#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The signing tool and the verifier on the command line: a file signed by sign-updater.sh keeps
# its program part and its mode, openssl itself verifies the signature its trailer points at,
# a signed file is not signed twice, and korvel-verify prints the signer and the verdict.
#
#   sign-tool-test.sh SIGN-UPDATER KORVEL-VERIFY NATIVE-FIXTURES PUBLISHER PROGRAM
set -euo pipefail
sign="$1"
verify="$2"
native="$3"
publisher="$4"
program="$5"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cp "$program" "$work/signed"
chmod 0750 "$work/signed"
bash "$sign" "$native/signer.key" "$native/signer.pem" "$work/signed"
[ "$(stat -c %a "$work/signed")" = 750 ] || fail "the mode was not kept"
size=$(stat -c %s "$program")
total=$(stat -c %s "$work/signed")
cmp -s <(head -c "$size" "$work/signed") "$program" || fail "the program part changed"
[ "$(tail -c 28 "$work/signed")" = "~Module signature appended~" ] || fail "no trailer"

# The signature's length: the last four bytes of the 12-byte block, most significant first.
read -r b0 b1 b2 b3 < <(od -An -tu1 -j $((total - 32)) -N 4 "$work/signed")
length=$(((b0 << 24) | (b1 << 16) | (b2 << 8) | b3))
[ $((size + length + 40)) = "$total" ] || fail "the trailer's length is not the signature's"
tail -c $((length + 40)) "$work/signed" | head -c "$length" > "$work/signature.der"
head -c "$size" "$work/signed" > "$work/content"
openssl cms -verify -binary -inform DER -in "$work/signature.der" -content "$work/content" \
    -CAfile "$native/anchors.pem" -purpose any -out /dev/null 2>"$work/openssl.txt" ||
    fail "openssl does not verify the signature: $(cat "$work/openssl.txt")"

cp "$work/signed" "$work/twice"
if bash "$sign" "$native/signer.key" "$native/signer.pem" "$work/twice" 2>/dev/null; then
    fail "a signed file was signed again"
fi
cmp -s "$work/signed" "$work/twice" || fail "a refused signing changed the file"

# korvel-verify FILE: its output and exit status.
check() { # file status signer verdict
    local out status=0
    out=$("$verify" --anchors "$native/anchors.pem" --publisher "$publisher" "$1") || status=$?
    [ "$status" = "$2" ] || fail "korvel-verify $1: status $status, not $2"
    [ "$out" = "signer: $3"$'\n'"verdict: $4" ] || fail "korvel-verify $1 printed: $out"
}
check "$work/signed" 0 "CN=$publisher,O=Korvel Test" good
check "$native/other-publisher" 1 "CN=Someone Else,O=Korvel Test" \
    "refused: the signer is not the trusted publisher"
check "$native/sha1" 1 "CN=$publisher,O=Korvel Test" \
    "refused: the signer's digest algorithm is not accepted"
check "$native/outside" 1 "(none)" "refused: the signature length points outside the file"
check "$program" 1 "(none)" "refused: the file does not end with a signature trailer"
status=0
"$verify" "$work/missing" >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "korvel-verify of a missing file: status $status, not 2"
echo "sign-updater.sh and korvel-verify: all checks passed"
