#!/usr/bin/env bash
# A private PostgreSQL server for the tests: its own data folder, a Unix socket in that folder,
# and TLS on 127.0.0.1 at a free port, with a throw-away CA made for this server alone.
#   scripts/pg-test-server.sh start DIR   prints the (Unix socket) connection string on stdout
#   scripts/pg-test-server.sh stop DIR
# DIR/tls holds ca.crt (signed the server's certificate, for localhost only) and other-ca.crt
# (a second CA of the same name that signed nothing here): what a client must trust, and what
# it must refuse. The TCP port is the socket's port (SHOW port).
set -euo pipefail
cmd=${1:?start or stop}
dir=${2:?folder}
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$bin/pg_ctl" ] || { echo "pg-test-server: PostgreSQL is not installed (Debian package postgresql)" >&2; exit 1; }
command -v openssl >/dev/null || { echo "pg-test-server: openssl is not installed (Debian package openssl)" >&2; exit 1; }

# The server refuses to run as root: as root it runs as the postgres account.
as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# A CA certificate, and a server certificate for localhost signed by the first CA. EC keys:
# made in milliseconds. Valid for two days; nothing outlives the test run. (Called after ||,
# where set -e does not act: every step says itself when it fails.)
make_certificates() {
  local tls=$1 ca
  as_server mkdir -p "$tls" || return 1
  for ca in ca other-ca; do
    as_server openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
      -keyout "$tls/$ca.key" -out "$tls/$ca.crt" -days 2 -subj "/CN=Orvane test CA" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" || return 1
  done
  as_server openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$tls/server.key" -out "$tls/server.csr" -subj "/CN=localhost" || return 1
  as_server sh -c "printf '%s\n' 'basicConstraints=CA:FALSE' 'keyUsage=critical,digitalSignature' \
    'extendedKeyUsage=serverAuth' 'subjectAltName=DNS:localhost' >'$tls/server.ext'" || return 1
  as_server openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" \
    -set_serial "0x$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')" -days 2 -extfile "$tls/server.ext" \
    -out "$tls/server.crt" || return 1
  # The server insists on a key only its own account can read; the CAs' keys are not needed again.
  as_server chmod 600 "$tls/server.key" || return 1
  as_server rm -f "$tls/ca.key" "$tls/other-ca.key" "$tls/server.csr" "$tls/server.ext" || return 1
  as_server chmod 755 "$tls"
}

case "$cmd" in
start)
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  chmod 700 "$dir"
  as_server "$bin/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log" >&2; exit 1; }
  make_certificates "$dir/tls" 2>"$dir/openssl.log" \
    || { cat "$dir/openssl.log" >&2; echo "pg-test-server: openssl could not make the test certificates" >&2; exit 1; }
  # A port nobody else holds: try a random one and take the next if binding fails (another
  # program, or another test run, may have it).
  started=""
  for _ in $(seq 1 20); do
    port=$((20000 + RANDOM % 40000))
    if as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses=127.0.0.1 -k $dir -p $port -c fsync=off -c full_page_writes=off \
          -c ssl=on -c ssl_cert_file=$dir/tls/server.crt -c ssl_key_file=$dir/tls/server.key" start >/dev/null; then
      started=yes
      break
    fi
  done
  [ -n "$started" ] || { cat "$dir/server.log" >&2; exit 1; }
  # Everyone may reach the socket; the server's own accounts decide who gets in.
  chmod 755 "$dir"
  echo "host=$dir port=$port user=postgres dbname=postgres"
  ;;
stop)
  [ -d "$dir/data" ] && as_server "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
