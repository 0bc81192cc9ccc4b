#!/usr/bin/env bash
# Set up, build and run every test, beside a private PostgreSQL server for the team-mode tests.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
scripts/deps.sh
scripts/build.sh
pgdir=$(mktemp -d /tmp/orvane-pg.XXXXXX)
trap '"$root"/scripts/pg-test-server.sh stop "$pgdir"; rm -rf "$pgdir"' EXIT
conninfo=$(scripts/pg-test-server.sh start "$pgdir")
export ORVANE_PG_TEST="$conninfo"
cd build
ctest --output-on-failure -j "$(nproc)"
