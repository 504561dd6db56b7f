#!/usr/bin/env bash
# The main job on the embedded SQLite default: builds, makes the demo database
# when it is missing and logs on to it through the driver.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
demo="$PWD/build/demo/demo.db"
if [ ! -f "$demo" ]; then
  mkdir -p "$(dirname "$demo")"
  partial="$(mktemp "$demo.XXXXXX")"
  trap 'rm -f "$partial"' EXIT
  sqlite3 -bail "$partial" < examples/demo.sql
  mv "$partial" "$demo"
  trap - EXIT
  echo "main: made the demo database $demo"
fi
build/bin/vxdb logon -p Provider=SQLite -p "Data Source=$demo"
