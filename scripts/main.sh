#!/usr/bin/env bash
# The main job on the embedded SQLite default: builds, makes the demo database
# when it is missing, logs on to it through the driver and runs a report on it.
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
logon=(-p Provider=SQLite -p "Data Source=$demo")
build/bin/vxdb logon "${logon[@]}"
echo
# Items shipped since April by country: three tables joined, a selection,
# grouping with a sum and a sort.
build/bin/vxdb report "${logon[@]}" --show-sql examples/shipped-by-country.json
