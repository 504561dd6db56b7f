#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and testing. Safe to run again.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config libsqlite3-dev libxml2-dev sqlite3 unixodbc unixodbc-dev
  libsqliteodbc odbc-postgresql postgresql libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  python3 clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
