#!/usr/bin/env bash
# Runs every query of chost_queries.txt through the C host and through the
# sqlite3 shell on the same database, one query at a time and all in one
# process, and fails on the first difference.
set -euo pipefail
chost=$1 driver=$2 here=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work VXDB_REGISTRY_USER=$work/user.ini VXDB_REGISTRY_MACHINE=$work/machine.ini
export ODBCINI=$work/odbc.ini ODBCSYSINI=$work
db=$work/samples.db
sqlite3 -batch "$db" < "$here/chost_data.sql"

queries=()
while IFS= read -r query; do
  [ -n "$query" ] && queries+=("$query")
done < "$here/chost_queries.txt"

: > "$work/all.expected"
for query in "${queries[@]}"; do
  sqlite3 -batch -noheader -separator '|' -nullvalue NULL "$db" "$query" > "$work/expected"
  cat "$work/expected" >> "$work/all.expected"
  if ! "$chost" "$driver" "$db" "$query" > "$work/actual"; then
    echo "chost failed on: $query" >&2
    exit 1
  fi
  if ! diff -u "$work/expected" "$work/actual"; then
    echo "the C host read other rows than the shell for: $query" >&2
    exit 1
  fi
done
"$chost" "$driver" "$db" "${queries[@]}" > "$work/all.actual"
diff -u "$work/all.expected" "$work/all.actual"
echo "chost: ${#queries[@]} queries read as the shell reads them"
