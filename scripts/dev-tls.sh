#!/usr/bin/env bash
# A throwaway certificate authority and one server certificate it issued, for
# serving a development homeserver over TLS on this machine only.
#
#   dev-tls.sh DIR      make DIR/ca.pem, DIR/server.pem and DIR/server.key unless
#                       they are already there, still valid for a day and match
#
# The certificate names IP:127.0.0.1 and DNS:localhost and nothing else. The
# authority's key is thrown away as soon as it has signed the server
# certificate, so nothing else can ever be issued under it: trusting ca.pem
# trusts exactly this server certificate. The desktop app trusts it only when
# started with VELMO_DEV_TLS_CA=DIR/ca.pem, which reads DIR/server.pem too.
set -euo pipefail

dir=${1:?usage: dev-tls.sh DIR}
log() { printf 'dev-tls.sh: %s\n' "$*" >&2; }

usable() {
  [[ -s $dir/ca.pem && -s $dir/server.pem && -s $dir/server.key ]] || return 1
  openssl x509 -in "$dir/server.pem" -noout -checkend 86400 >/dev/null 2>&1 || return 1
  openssl verify -CAfile "$dir/ca.pem" -purpose sslserver "$dir/server.pem" >/dev/null 2>&1 || return 1
  # The key must be the one the certificate was issued for.
  [[ $(openssl x509 -in "$dir/server.pem" -noout -pubkey) == $(openssl pkey -in "$dir/server.key" -pubout) ]]
}

if usable; then
  exit 0
fi

mkdir -p "$(dirname "$dir")"
work=$(mktemp -d "$dir.new.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"
(
  umask 077
  cd "$work"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem -days 3650 \
    -subj "/CN=Velmo development CA for $(hostname) (127.0.0.1 and localhost only)" \
    -addext "basicConstraints=critical,CA:TRUE,pathlen:0" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -addext "nameConstraints=critical,permitted;IP:127.0.0.1/255.255.255.255,permitted;DNS:localhost" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out server.csr \
    -subj "/CN=localhost" 2>/dev/null
  cat >server.ext <<'EOF'
subjectAltName = IP:127.0.0.1, DNS:localhost
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
EOF
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial "0x$(openssl rand -hex 16)" -days 825 \
    -extfile server.ext -out server.pem 2>/dev/null
  rm -f ca.key server.csr server.ext
)
chmod 644 "$work/ca.pem" "$work/server.pem"
rm -rf "$dir"
mv "$work" "$dir"
trap - EXIT
usable || { log "ERROR: the new certificate in $dir does not verify"; exit 1; }
log "made a development CA and a server certificate for 127.0.0.1 and localhost in $dir"
