#!/usr/bin/env bash
# Installs a build into a scratch prefix and builds a tiny consumer against
# it twice: with find_package(zeravure) and with pkg-config.
# Usage: scripts/install-check.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build/default}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

mkdir -p "$work/consumer"
cat >"$work/consumer/main.cpp" <<'CPP'
#include <zeravure/zeravure.h>
#include <cstdio>
int main() {
  CKWString path;
  uint32_t type = 0;
  if (KWFSDiskNameParse("kwfs", "/disk=STD\"/srv/rec\"", &path, &type) != KWFS_OK) return 1;
  std::printf("%s %u\n", path.GetString(), type);
  return type == KWFS_DISK_STD ? 0 : 1;
}
CPP
cat >"$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(consumer CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(zeravure REQUIRED)
add_executable(consumer main.cpp)
target_link_libraries(consumer PRIVATE zeravure::zeravure zeravure::deruze)
CMAKE
cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer/build" >/dev/null
LD_LIBRARY_PATH="$prefix/lib" "$work/consumer/build/consumer" >/dev/null

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046
g++ -o "$work/consumer/pc" "$work/consumer/main.cpp" $(pkg-config --cflags --libs zeravure)
out=$(LD_LIBRARY_PATH="$prefix/lib" "$work/consumer/pc")
[[ "$out" == "/srv/rec 1" ]] || { echo "install-check: pkg-config consumer printed '$out'"; exit 1; }
echo "install-check: find_package and pkg-config consumers built and ran"
