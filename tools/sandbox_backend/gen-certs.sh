#!/usr/bin/env bash
# Makes a local CA and a server certificate for localhost and 127.0.0.1 signed by it.
# Usage: gen-certs.sh DIR
# Creates only what is missing: DIR/ca.pem, DIR/ca.key, DIR/server.pem, DIR/server.key.
# The same CA signs the certificate of the local MQTT broker.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
dir=$1
mkdir -p "$dir"
umask 077

if [ ! -s "$dir/ca.key" ] || [ ! -s "$dir/ca.pem" ]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" -days 3650 \
    -subj "/CN=Quilo Lite sandbox CA" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  rm -f "$dir/server.pem" "$dir/server.key"  # a new CA needs a new server certificate
fi

if [ ! -s "$dir/server.key" ] || [ ! -s "$dir/server.pem" ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$dir/server.key" -out "$tmp/server.csr" -subj "/CN=localhost" 2>/dev/null
  cat > "$tmp/ext.cnf" <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1
EXT
  openssl x509 -req -in "$tmp/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
    -CAcreateserial -CAserial "$tmp/ca.srl" -out "$dir/server.pem" -days 825 \
    -extfile "$tmp/ext.cnf" 2>/dev/null
fi

chmod 600 "$dir/ca.key" "$dir/server.key"
chmod 644 "$dir/ca.pem" "$dir/server.pem"
