#!/usr/bin/env bash
# A PostgreSQL primary with one synchronous streaming standby, both on this machine, for the
# failover test and benchmark: each in its own data folder under DIR, on 127.0.0.1 at free
# ports, with their Unix sockets in DIR.
#   scripts/pg-standby-pair.sh start DIR     prints "PRIMARY_PORT STANDBY_PORT" once the standby
#                                            streams and the primary counts it as synchronous
#   scripts/pg-standby-pair.sh kill DIR      the primary stops at once, as a crash would leave it
#   scripts/pg-standby-pair.sh promote DIR   the standby becomes the primary
#   scripts/pg-standby-pair.sh stop-standby DIR  the standby stops: the primary's COMMITs wait
#   scripts/pg-standby-pair.sh restart-old DIR   the old primary again on its port, as it was
#                                            configured (its COMMITs still wait for the standby)
#   scripts/pg-standby-pair.sh stop DIR      both stop (whatever runs)
# Trust authentication on 127.0.0.1 and the socket, and nothing synced to disk: a throw-away
# server for this machine only.
set -euo pipefail
cmd=${1:?start, kill, promote, stop-standby, restart-old or stop}
dir=${2:?folder}
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$bin/pg_ctl" ] || { echo "pg-standby-pair: PostgreSQL is not installed (Debian package postgresql)" >&2; exit 1; }
[ -x "$bin/pg_basebackup" ] || { echo "pg-standby-pair: pg_basebackup is missing (Debian package postgresql-client)" >&2; exit 1; }

# The server refuses to run as root: as root it runs as the postgres account.
as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# Starts the server of data folder $1 on a free port; prints the port. Further options in $2.
start_on_free_port() {
  local data=$1 extra=$2 port
  for _ in $(seq 1 20); do
    port=$((20000 + RANDOM % 40000))
    if as_server "$bin/pg_ctl" -D "$data" -l "$data.log" -w -t 60 \
      -o "-c listen_addresses=127.0.0.1 -k $dir -p $port -c fsync=off -c full_page_writes=off $extra" \
      start >/dev/null; then
      echo "$port"
      return 0
    fi
  done
  cat "$data.log" >&2
  return 1
}

# Every COMMIT waits until the standby has it: a 确认 the program reports is on both.
primary_options="-c wal_level=replica -c max_wal_senders=4 -c min_wal_size=2MB -c max_wal_size=32MB -c synchronous_commit=on -c synchronous_standby_names=orvane_standby"

psql_on() {
  as_server "$bin/psql" -X -q -At -h "$dir" -p "$1" -U postgres -d postgres -v ON_ERROR_STOP=1 -c "$2"
}

case "$cmd" in
start)
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  chmod 700 "$dir"
  as_server "$bin/initdb" -N -D "$dir/primary" -U postgres -A trust -E UTF8 --locale=C.UTF-8 --wal-segsize=1 >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log" >&2; exit 1; }
  primary=$(start_on_free_port "$dir/primary" "$primary_options")
  echo "$primary" >"$dir/primary.port"
  psql_on "$primary" "SELECT pg_create_physical_replication_slot('orvane_standby')" >/dev/null
  as_server "$bin/pg_basebackup" -h "$dir" -p "$primary" -U postgres -D "$dir/standby" -R -S orvane_standby \
    -X stream -c fast -N >"$dir/basebackup.log" 2>&1 || { cat "$dir/basebackup.log" >&2; exit 1; }
  # The walreceiver names itself by cluster_name: the name synchronous_standby_names waits for.
  standby=$(start_on_free_port "$dir/standby" "-c cluster_name=orvane_standby -c hot_standby=on")
  echo "$standby" >"$dir/standby.port"
  for _ in $(seq 1 200); do
    state=$(psql_on "$primary" "SELECT sync_state FROM pg_stat_replication WHERE application_name = 'orvane_standby'" || true)
    [ "$state" = sync ] && break
    sleep 0.05
  done
  [ "$state" = sync ] || { echo "pg-standby-pair: the standby does not stream (state '$state')" >&2; cat "$dir/standby.log" >&2; exit 1; }
  # Everyone may reach the sockets; the server's own accounts decide who gets in.
  chmod 755 "$dir"
  echo "$primary $standby"
  ;;
kill)
  as_server "$bin/pg_ctl" -D "$dir/primary" -m immediate -w stop >/dev/null
  ;;
promote)
  as_server "$bin/pg_ctl" -D "$dir/standby" -w -t 60 promote >/dev/null
  ;;
stop-standby)
  as_server "$bin/pg_ctl" -D "$dir/standby" -m immediate -w stop >/dev/null
  ;;
restart-old)
  as_server "$bin/pg_ctl" -D "$dir/primary" -l "$dir/primary.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -k $dir -p $(cat "$dir/primary.port") -c fsync=off -c full_page_writes=off $primary_options" \
    start >/dev/null
  ;;
stop)
  for d in primary standby; do
    [ -d "$dir/$d" ] && as_server "$bin/pg_ctl" -D "$dir/$d" -m immediate -w stop >/dev/null 2>&1 || true
  done
  ;;
*)
  echo "usage: $0 start|kill|promote|stop-standby|restart-old|stop DIR" >&2
  exit 2
  ;;
esac
