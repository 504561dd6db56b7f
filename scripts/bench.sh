#!/usr/bin/env bash
# Builds and runs one benchmark with a PostgreSQL server of its own:
#   scripts/bench.sh NAME [benchmark flags...]
# NAME: ado, odbc, road, stream, concurrency, logon, expr, catalog, details, bind
# VXDB_BENCH_ROWS (and VXDB_BENCH_TABLES for catalog) set the sizes.
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:?usage: scripts/bench.sh NAME [benchmark flags...]}
shift
scripts/setup.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
[ -x "build/bin/bench_$name" ] || { echo "bench.sh: no benchmark named $name" >&2; exit 2; }
eval "$(scripts/pg-server.sh start)"
trap 'scripts/pg-server.sh stop "$VXDB_PG_DIR"' EXIT
"build/bin/bench_$name" "$@"
