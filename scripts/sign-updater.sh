#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Signs a native executable (the updater, or the program itself) the way the update check and
# the updater verify it: appends a detached CMS signature in DER (SHA-256) over the whole file,
# then the trailer of Linux's signed kernel modules: a 12-byte block (id type 2, PKCS#7; the
# signature's length as a 32-bit big-endian number at its end) and "~Module signature
# appended~" with its newline. FILE is replaced whole, keeping its mode.
#
#   sign-updater.sh KEY CERT FILE
#
# KEY is the signer's private key (PEM). CERT is the signer's certificate (PEM), which may be
# followed by the intermediate certificates of its chain; they go into the signature, so that
# the verifier can chain the signer to its trust anchors. A file that already ends with a
# signature is refused. Needs the openssl command.
set -euo pipefail

usage="usage: sign-updater.sh KEY CERT FILE"
key="${1:?$usage}"
cert="${2:?$usage}"
file="${3:?$usage}"
magic='~Module signature appended~'

for input in "$key" "$cert" "$file"; do
    if [ ! -f "$input" ] || [ ! -r "$input" ]; then
        echo "sign-updater.sh: cannot read $input" >&2
        exit 1
    fi
done
if tail -c 28 "$file" | cmp -s - <(printf '%s\n' "$magic"); then
    echo "sign-updater.sh: $file is signed already" >&2
    exit 1
fi

work="$(mktemp -d)"
signed="$(dirname "$file")/.$(basename "$file").signing"
trap 'rm -rf "$work" "$signed"' EXIT

# The first certificate is the signer's; any others are its chain.
awk -v signer="$work/signer.pem" -v chain="$work/chain.pem" '
    /-----BEGIN CERTIFICATE-----/ { n++ }
    n == 1 { print > signer }
    n > 1 { print > chain }
' "$cert"
if [ ! -s "$work/signer.pem" ]; then
    echo "sign-updater.sh: no certificate in $cert" >&2
    exit 1
fi
chain=()
if [ -s "$work/chain.pem" ]; then
    chain=(-certfile "$work/chain.pem")
fi

openssl cms -sign -binary -nosmimecap -md sha256 -in "$file" -signer "$work/signer.pem" \
    -inkey "$key" "${chain[@]}" -outform DER -out "$work/signature.der"

length=$(stat -c %s "$work/signature.der")
# The length: four bytes, most significant first, as octal escapes of a printf format.
length_format=$(printf '\\%03o' $((length >> 24 & 255)) $((length >> 16 & 255)) \
    $((length >> 8 & 255)) $((length & 255)))

{
    cat "$file" "$work/signature.der"
    printf '\000\000\002\000\000\000\000\000'
    # shellcheck disable=SC2059 # the format holds only the escapes made above
    printf "$length_format"
    printf '%s\n' "$magic"
} >"$signed"
chmod --reference="$file" "$signed"
mv -f "$signed" "$file"
