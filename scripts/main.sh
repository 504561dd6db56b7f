#!/usr/bin/env bash
# The main job on the embedded SQLite default: builds what it needs (the host
# tool, the driver and its modules), makes the demo database when it is
# missing, logs on to it through the driver and runs a report on it. Each step
# prints one line; a failing step prints its output.
set -euo pipefail
cd "$(dirname "$0")/.."
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
step() {
  local what=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "main: $what failed" >&2
    exit 1
  fi
  echo "main: $what"
}
step "set-up checked" scripts/setup.sh
step "configured build/" cmake -S . -B build -G Ninja
step "built vxdb, the driver and its modules" \
  cmake --build build -j"${VX_JOBS:-$(nproc)}" --target vxdb vxdb_ado querybuilder vxlogger
demo="$PWD/build/demo/demo.db"
if [ ! -f "$demo" ]; then
  mkdir -p "$(dirname "$demo")"
  partial="$(mktemp "$demo.XXXXXX")"
  trap 'rm -f "$log" "$partial"' EXIT
  step "made the demo database $demo" sqlite3 -bail "$partial" ".read examples/demo.sql"
  mv "$partial" "$demo"
fi
logon=(-p Provider=SQLite -p "Data Source=$demo")
build/bin/vxdb logon "${logon[@]}"
echo
# Items shipped since April by country: three tables joined, a selection,
# grouping with a sum and a sort.
build/bin/vxdb report "${logon[@]}" --show-sql examples/shipped-by-country.json
