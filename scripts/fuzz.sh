#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (in build-fuzz) and runs each one.
#   scripts/fuzz.sh [--runs N | --seconds S] [TARGET...]
# --runs N: N inputs per target from the seed corpus in fuzz/corpus (2000 when
# nothing is given), as the test command runs them. --seconds S: S seconds per
# target, keeping the inputs that reach new code in build-fuzz/corpus/TARGET.
# A crash, leak, timeout or sanitizer report stops the run with status 1 and
# leaves the input in build-fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=2000 seconds=
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --seconds) seconds=$2; runs=; shift 2 ;;
    -*) echo "fuzz: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=(connstring datalink filter wildcard values querydef logon)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"${VX_JOBS:-$(nproc)}" --target vx_fuzz

# The targets read no settings of the user's: empty hives and ODBC files.
mkdir -p build-fuzz/artifacts build-fuzz/settings
export VXDB_REGISTRY_USER=$PWD/build-fuzz/settings/user.ini VXDB_REGISTRY_MACHINE=$PWD/build-fuzz/settings/machine.ini
export ODBCINI=$PWD/build-fuzz/settings/odbc.ini ODBCSYSINI=$PWD/build-fuzz/settings
status=0
for target in "${targets[@]}"; do
  seeds=fuzz/corpus/$target
  if [ -n "$seconds" ]; then
    corpus=build-fuzz/corpus/$target
    limit=(-max_total_time="$seconds")
  else
    corpus=$(mktemp -d)
    limit=(-runs="$runs")
  fi
  mkdir -p "$corpus"
  log=build-fuzz/fuzz_$target.log
  if build-fuzz/bin/fuzz_"$target" "${limit[@]}" -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix=build-fuzz/artifacts/"$target"- "$corpus" "$seeds" > "$log" 2>&1; then
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)
    echo "fuzz $target: ${done_line:-finished}"
  else
    echo "fuzz $target: FAILED, see $log" >&2
    tail -40 "$log" >&2
    status=1
  fi
  [ -n "$seconds" ] || rm -rf "$corpus"
done
exit $status
