#!/usr/bin/env bash
# Builds the library example (examples/library) against an installed
# zeravure, once with its CMakeLists.txt (find_package) and once with
# pkg-config, runs both and compares their output with the expected spans.
# Usage: examples/library/check.sh PREFIX LIBDIR WORK_DIR
#   PREFIX   where zeravure is installed (/usr for the Debian packages)
#   LIBDIR   the folder that holds libzeravure.so.1 (for the loader)
#   WORK_DIR a scratch folder of the caller's; two build folders go into it
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
prefix=$1
libdir=$2
work=$3
example="$src/examples/library"
expected=$'tms = 2020-03-05 00:00:00.000 tme = 2020-03-05 00:35:00.000\nstart = 2020-03-05 00:00:00.000 range = 1200000\nstart = 2020-03-05 00:30:00.000 range = 300000'

check() {
  local how=$1 out=$2
  if [[ "$out" != "$expected" ]]; then
    echo "library example: the $how build printed:"; echo "$out"
    echo "library example: expected:"; echo "$expected"
    exit 1
  fi
}

cmake -S "$example" -B "$work/example-cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/example-cmake" >/dev/null
check "CMake (find_package)" "$(LD_LIBRARY_PATH="$libdir" "$work/example-cmake/spans")"

mkdir -p "$work/example-pc"
# shellcheck disable=SC2046
g++ -o "$work/example-pc/spans" "$example/main.cpp" \
  $(PKG_CONFIG_PATH="$libdir/pkgconfig:${PKG_CONFIG_PATH:-}" pkg-config --cflags --libs zeravure)
check "pkg-config" "$(LD_LIBRARY_PATH="$libdir" "$work/example-pc/spans")"
