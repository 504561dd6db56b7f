#!/usr/bin/env bash
# Builds everything twice (plain, and under AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both, with a PostgreSQL
# server of its own for the tests that need one; runs the tests of work on
# several threads at once (a cancel from another thread, the soak of many
# hosts, concurrent logons) under ThreadSanitizer, built for them alone;
# builds the tree with clang too; then builds the fuzz targets with clang and
# runs each for a fixed number of inputs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_WERROR=ON
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=ON -DVX_WERROR=ON
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_TSAN=ON >/dev/null
cmake --build build-tsan -j"${VX_JOBS:-$(nproc)}" --target test_faults test_logon
# The tree builds with clang as well.
CC=clang CXX=clang++ scripts/build.sh build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_WERROR=ON

eval "$(scripts/pg-server.sh start)"
trap 'scripts/pg-server.sh stop "$VXDB_PG_DIR"' EXIT

jobs=${VX_JOBS:-$(nproc)}
status=0
ctest --test-dir build -j"$jobs" --output-on-failure --no-tests=error "$@" || status=1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure --no-tests=error "$@" || status=1
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/faults/tsan.supp" \
  ctest --test-dir build-tsan -j"$jobs" --output-on-failure -R 'CancelFromAnotherThread|Soak|ConcurrentLogons|ServerStop|DetachedStream|AsyncExecute' "$@" || status=1
# Every fuzz target for a short, fixed number of inputs from its seed corpus.
scripts/fuzz.sh --runs "${VX_FUZZ_RUNS:-20000}" || status=1
exit $status
