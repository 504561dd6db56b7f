#!/usr/bin/env bash
# Guards the shipped tree: a host that compiles with `pkg-config --cflags`
# alone (no header left in the source tree), a driver that runs from where it
# is installed, modules and a platform library that show no symbol beyond
# their interface (no standard-library instantiation), a versioned soname,
# and no run path that points back into the build folder.
# usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR CC
set -euo pipefail
cmake=$1 build=$2 source=$3 cc=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "install: $*" >&2; exit 1; }

export PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name vxdb_ado.pc)")
[ -d "$PKG_CONFIG_PATH" ] || fail "no vxdb_ado.pc installed"
cflags=$(pkg-config --cflags vxdb_ado)
libs=$(pkg-config --libs vxdb_ado)
libdir=$(pkg-config --variable=libdir vxdb_ado)
driver=$(pkg-config --variable=driver vxdb_ado)
[ -f "$driver" ] || fail "pkg-config names the driver $driver, which is not installed"
case "$cflags $libs" in *"$source"*|*"$build"*) fail "pkg-config points into the source or build tree: $cflags $libs";; esac

# The C host with the installed headers alone.
"$cc" -std=c11 -Wall -Werror $cflags -c "$source/tests/chost/chost.c" -o "$work/chost.o"
"$cc" "$work/chost.o" -o "$work/chost" $libs -Wl,-rpath,"$libdir"
"$source/tests/chost/chost_test.sh" "$work/chost" "$driver" "$source/tests/chost"

# The same host through the CMake package.
mkdir "$work/cmakehost"
cat > "$work/cmakehost/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(cmakehost LANGUAGES C)
find_package(vxdb_ado 1 REQUIRED)
add_executable(chost "$source/tests/chost/chost.c")
set_target_properties(chost PROPERTIES C_STANDARD 11 C_EXTENSIONS OFF BUILD_RPATH "$libdir")
target_link_libraries(chost PRIVATE vxdb_ado::vxplatform \${CMAKE_DL_LIBS})
file(WRITE \${CMAKE_BINARY_DIR}/driver.txt "\${VXDB_ADO_DRIVER}")
CMAKE
"$cmake" -S "$work/cmakehost" -B "$work/cmakehost/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" >/dev/null
"$cmake" --build "$work/cmakehost/build" >/dev/null
[ "$(cat "$work/cmakehost/build/driver.txt")" -ef "$driver" ] || fail "the CMake package names another driver"
"$source/tests/chost/chost_test.sh" "$work/cmakehost/build/chost" "$driver" "$source/tests/chost"

# The installed tool finds the installed driver.
HOME=$work VXDB_REGISTRY_USER=$work/user.ini VXDB_REGISTRY_MACHINE=$work/machine.ini \
  "$prefix/bin/vxdb" info > "$work/info" || fail "the installed vxdb cannot start the installed driver"
grep -q "^driver: .*/vxdb_ado.so$" "$work/info" || fail "vxdb info: $(cat "$work/info")"

# Symbols: each binary's dynamic exports against what it means to show.
exports() { nm -D --defined-only "$1" | awk '$2 != "A" { print $3 }' | sed 's/@.*//' | sort -u; }
grep -h '^VXDB_EXPORT ' "$source"/include/vxdb_shared/*.h | grep -o '^[^(]*(' | sed -E 's/.*[ *]([A-Za-z_0-9]+)\($/\1/' |
  sort -u > "$work/driver.expected"
[ "$(wc -l < "$work/driver.expected")" -eq 58 ] || fail "the headers declare $(wc -l < "$work/driver.expected") exports, not 58"
exports "$driver" > "$work/driver.actual"
diff -u "$work/driver.expected" "$work/driver.actual" || fail "vxdb_ado.so shows other symbols than its 58 exports"
modules=$(dirname "$driver")
stray=$(exports "$modules/querybuilder.so" | grep -v '^Qb' || true)
[ -z "$stray" ] || fail "querybuilder.so shows $stray"
printf '%s\n' AssertToLogfile GetLoggingLevel InitializeLogger RuntimeInfoToLogfile RuntimeInfoToLogfileA \
  RuntimeInfoToLogfileArglist RuntimeInfoToLogfileBinary SetLoggingLevel > "$work/logger.expected"
exports "$modules/vxlogger.so" > "$work/logger.actual"
diff -u "$work/logger.expected" "$work/logger.actual" || fail "vxlogger.so shows other symbols than its entry points"
platform=$(find "$libdir" -maxdepth 1 -name 'libvxplatform.so.*.*' | head -n1)
[ -n "$platform" ] || fail "no versioned libvxplatform.so installed"
soname=$(readelf -d "$platform" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libvxplatform.so.1 ] || fail "libvxplatform's soname is '$soname'"
[ -e "$libdir/$soname" ] || fail "no $soname link installed"
exports "$platform" > "$work/platform.symbols"
grep -q '^VariantClear$' "$work/platform.symbols" || fail "libvxplatform.so does not show VariantClear"
# Mangled, the standard library's names start with St (or __gnu_cxx), after
# the special-name prefix (TI, TV, GV ...) and a nested-name N with qualifiers.
if grep -E '^_Z(T[ISTV]|GV|Th[^_]*_|Tv[^_]*_[^_]*_)?(N[rVK]*)?(St|9__gnu_cxx)' "$work/platform.symbols" > "$work/platform.stray"; then
  fail "libvxplatform.so shows $(wc -l < "$work/platform.stray") standard-library symbols, such as $(head -n1 "$work/platform.stray" | c++filt)"
fi

# Run paths: none, or relative to the binary's own folder.
for binary in "$prefix/bin/vxdb" "$driver" "$modules/querybuilder.so" "$modules/vxlogger.so" "$platform"; do
  runpath=$(readelf -d "$binary" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
  for entry in ${runpath//:/ }; do
    case "$entry" in '$ORIGIN'*) ;; *) fail "$binary has the run path $entry";; esac
  done
done
echo "install: the installed tree builds and runs the C host and shows only its exports"
