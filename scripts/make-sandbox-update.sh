#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes what the sandbox serves to show an update offline, in OUTDIR: a throwaway certificate
# authority (made once, kept in OUTDIR/ca), its root as the trust anchors, the updater and the
# newer program signed with it by sign-updater.sh, and a copy of the sandbox's world that
# announces both and names them.
#
#   make-sandbox-update.sh OUTDIR PUBLISHER UPDATER UPDATER-VERSION PROGRAM PROGRAM-VERSION WORLD
#
# Writes OUTDIR/anchors.pem, OUTDIR/AutoUpdate.exe, OUTDIR/korvel and OUTDIR/world.json. The
# keys are for the sandbox only; nothing signed with them is trusted by a program built with
# the default settings.
set -euo pipefail

usage="usage: make-sandbox-update.sh OUTDIR PUBLISHER UPDATER UPDATER-VERSION PROGRAM PROGRAM-VERSION WORLD"
out="${1:?$usage}"
publisher="${2:?$usage}"
updater="${3:?$usage}"
updater_version="${4:?$usage}"
program="${5:?$usage}"
program_version="${6:?$usage}"
world="${7:?$usage}"
sign="$(cd "$(dirname "$0")" && pwd)/sign-updater.sh"

mkdir -p "$out/ca"
ca="$out/ca"
if [ ! -f "$ca/signer.pem" ] || [ ! -f "$ca/publisher.txt" ] ||
    [ "$(cat "$ca/publisher.txt")" != "$publisher" ]; then
    cat >"$ca/ext.cnf" <<'CNF'
[codesign]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
CNF
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$ca/root.key" -out "$ca/root.pem" \
        -days 3650 -subj "/O=Korvel Sandbox/CN=Korvel Sandbox Root CA" \
        -addext "basicConstraints=critical,CA:true" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
        -keyout "$ca/signer.key" -out "$ca/signer.csr" -subj "/O=Korvel Sandbox/CN=$publisher" \
        2>/dev/null
    openssl x509 -req -in "$ca/signer.csr" -CA "$ca/root.pem" -CAkey "$ca/root.key" \
        -CAcreateserial -days 3650 -extfile "$ca/ext.cnf" -extensions codesign \
        -out "$ca/signer.pem" 2>/dev/null
    printf '%s' "$publisher" >"$ca/publisher.txt"
fi

cp "$ca/root.pem" "$out/anchors.pem"
signed_copy() { # file name
    rm -f "$out/$2"
    cp "$1" "$out/$2"
    bash "$sign" "$ca/signer.key" "$ca/signer.pem" "$out/$2"
}
signed_copy "$updater" AutoUpdate.exe
signed_copy "$program" korvel

# The world's update section, the one object under "update", replaced.
UPDATE="\"update\": {\"program\": \"$program_version\", \"updater\": \"$updater_version\", \"updaterFile\": \"AutoUpdate.exe\", \"programFile\": \"korvel\"}" \
    perl -0pe 's/"update"\s*:\s*\{[^}]*\}/$ENV{UPDATE}/' "$world" >"$out/world.json"
grep -q '"programFile": "korvel"' "$out/world.json"
