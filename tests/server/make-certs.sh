#!/usr/bin/env bash
# Creates the certificates of the local test server in OUTDIR:
#   ca.pem, ca.key                 a test certificate authority (only the tests trust it)
#   localhost.pem, localhost.key   a server certificate for "localhost", signed by that authority
#   untrusted.pem, untrusted.key   a self-signed certificate for "localhost" that nobody trusts
# Usage: make-certs.sh OUTDIR
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
out=$1
mkdir -p "$out"
cd "$out"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/ca.ext" <<'EOF'
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
EOF
cat >"$work/server.ext" <<'EOF'
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF
cat >"$work/self.ext" <<'EOF'
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
EOF

quiet() { "$@" >/dev/null 2>&1 || { echo "make-certs: failed: $*" >&2; exit 1; }; }

# The authority.
quiet openssl req -new -newkey rsa:2048 -nodes -sha256 -subj "/CN=velmora test authority" \
  -keyout ca.key -out "$work/ca.csr"
quiet openssl x509 -req -in "$work/ca.csr" -signkey ca.key -days 30 -sha256 \
  -extfile "$work/ca.ext" -out ca.pem

# The server certificate it signs.
quiet openssl req -new -newkey rsa:2048 -nodes -sha256 -subj "/CN=localhost" \
  -keyout localhost.key -out "$work/localhost.csr"
quiet openssl x509 -req -in "$work/localhost.csr" -CA ca.pem -CAkey ca.key -CAcreateserial \
  -CAserial "$work/ca.srl" -days 30 -sha256 -extfile "$work/server.ext" -out localhost.pem

# The self-signed one.
quiet openssl req -new -newkey rsa:2048 -nodes -sha256 -subj "/CN=localhost" \
  -keyout untrusted.key -out "$work/untrusted.csr"
quiet openssl x509 -req -in "$work/untrusted.csr" -signkey untrusted.key -days 30 -sha256 \
  -extfile "$work/self.ext" -out untrusted.pem

chmod 600 ca.key localhost.key untrusted.key
echo "make-certs: certificates written to $out"
