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

# A C++20 program: the package and the .pc file leave the language level to
# it (a -std=c++17 after its own would take std::span away).
mkdir -p "$work/cxx20"
cat >"$work/cxx20/main.cpp" <<'CPP'
#include <zeravure/zeravure.h>

#include <cstdio>
#include <span>

static_assert(__cplusplus >= 202002L, "built as C++20");

int main() {
  CKWFSMp4File name;
  const char text[] = "C01S01-20200305T000000Z1200S-T.mp4";
  std::span<const char> s(text);
  std::printf("%d %zu\n", name.Init(s.data()) ? 1 : 0, s.size());
}
CPP
cat >"$work/cxx20/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(zeravure_cxx20 LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
find_package(zeravure 1 REQUIRED)
add_executable(cxx20 main.cpp)
target_link_libraries(cxx20 PRIVATE zeravure::zeravure)
CMAKE
cmake -S "$work/cxx20" -B "$work/cxx20-cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cxx20-cmake" >/dev/null
want20="1 35"
got=$(LD_LIBRARY_PATH="$libdir" "$work/cxx20-cmake/cxx20")
[[ "$got" == "$want20" ]] || { echo "library example: the C++20 CMake build printed '$got', not '$want20'"; exit 1; }
# shellcheck disable=SC2046
g++ -std=c++20 -o "$work/cxx20/cxx20" "$work/cxx20/main.cpp" \
  $(PKG_CONFIG_PATH="$libdir/pkgconfig:${PKG_CONFIG_PATH:-}" pkg-config --cflags --libs zeravure)
got=$(LD_LIBRARY_PATH="$libdir" "$work/cxx20/cxx20")
[[ "$got" == "$want20" ]] || { echo "library example: the C++20 pkg-config build printed '$got', not '$want20'"; exit 1; }
