#!/usr/bin/env bash
# Builds everything twice (plain, and under AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both, with a PostgreSQL
# server of its own for the tests that need one; and the tests of work on
# several threads at once (a cancel from another thread, the soak of many
# hosts) under ThreadSanitizer, built for them alone.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=ON
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_TSAN=ON >/dev/null
cmake --build build-tsan -j"${VX_JOBS:-$(nproc)}" --target test_faults

eval "$(scripts/pg-server.sh start)"
trap 'scripts/pg-server.sh stop "$VXDB_PG_DIR"' EXIT

jobs=${VX_JOBS:-$(nproc)}
status=0
ctest --test-dir build -j"$jobs" --output-on-failure "$@" || status=1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure "$@" || status=1
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/faults/tsan.supp" \
  ctest --test-dir build-tsan -j"$jobs" --output-on-failure -R 'CancelFromAnotherThread|Soak' "$@" || status=1
exit $status
