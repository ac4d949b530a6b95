#!/usr/bin/env bash
# Signs Windows programs with Authenticode, as Windows expects them signed:
# a SHA-256 signature by the code-signing certificate and key that
# TWOFIRES_AUTHENTICODE_CERT and TWOFIRES_AUTHENTICODE_KEY name (PEM files),
# written by osslsigncode, Debian's package. The signing time is
# SOURCE_DATE_EPOCH's where it is set.
#
#   platforms/windows/sign.sh FILE              signs FILE, in place
#   platforms/windows/sign.sh --check CERT KEY  checks that CERT and KEY can
#                                               sign: that both are there,
#                                               that the certificate is for
#                                               code signing and valid now,
#                                               and that the key is its own
#                                               and signs. What is wrong is
#                                               said in one line, status 1.
#
# cpack runs it on the program before it packs it (sign-staged.cmake), and
# makensis on the uninstaller and the installer (NSIS.template.in), where
# ./release.sh is given a certificate.
set -euo pipefail

say() { echo "release.sh: $*" >&2; exit 1; }

if [ "${1:-}" = --check ]; then
    cert=$2 key=$3
    [ -r "$cert" ] || say "no code-signing certificate '$cert' to read"
    [ -r "$key" ] || say "no code-signing key '$key' to read"
    openssl x509 -in "$cert" -noout 2>/dev/null || say "'$cert' is no PEM certificate"
    openssl pkey -in "$key" -passin pass: -noout 2>/dev/null ||
        say "'$key' is no PEM private key that opens without a passphrase"
    until=$(openssl x509 -in "$cert" -noout -enddate | sed 's/^notAfter=//')
    from=$(openssl x509 -in "$cert" -noout -startdate | sed 's/^notBefore=//')
    openssl x509 -in "$cert" -noout -checkend 0 >/dev/null || say "the certificate '$cert' expired on $until"
    [ "$(date -d "$from" +%s)" -le "$(date +%s)" ] || say "the certificate '$cert' is not valid until $from"
    usage=$(openssl x509 -in "$cert" -noout -ext extendedKeyUsage 2>/dev/null | tail -n +2 | xargs || true)
    if [ -n "$usage" ] && [[ "$usage" != *"Code Signing"* ]]; then
        say "the certificate '$cert' is not for code signing (its extended key usage: $usage)"
    fi
    usage=$(openssl x509 -in "$cert" -noout -ext keyUsage 2>/dev/null | tail -n +2 | xargs || true)
    if [ -n "$usage" ] && [[ "$usage" != *"Digital Signature"* ]]; then
        say "the certificate '$cert' is not for signing (its key usage: $usage)"
    fi
    [ "$(openssl x509 -in "$cert" -noout -pubkey)" = "$(openssl pkey -in "$key" -passin pass: -pubout)" ] ||
        say "the key '$key' is not the certificate's ('$cert')"
    echo "a trial" | openssl dgst -sha256 -sign "$key" -passin pass: >/dev/null 2>&1 ||
        say "the key '$key' cannot sign"
    exit 0
fi

if [ $# -ne 1 ]; then
    echo "usage: platforms/windows/sign.sh FILE | --check CERT KEY" >&2
    exit 2
fi
: "${TWOFIRES_AUTHENTICODE_CERT:?no certificate (TWOFIRES_AUTHENTICODE_CERT)}"
: "${TWOFIRES_AUTHENTICODE_KEY:?no key (TWOFIRES_AUTHENTICODE_KEY)}"
time=()
[ -z "${SOURCE_DATE_EPOCH:-}" ] || time=(-time "$SOURCE_DATE_EPOCH")
osslsigncode sign -certs "$TWOFIRES_AUTHENTICODE_CERT" -key "$TWOFIRES_AUTHENTICODE_KEY" \
    -h sha256 -n "Two Fires" "${time[@]}" -in "$1" -out "$1.signed" >/dev/null
mv "$1.signed" "$1"
