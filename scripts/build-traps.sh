#!/usr/bin/env bash
# The builds that break without anyone noticing, since no preset makes them:
#   - the library and its tests without the tool (-DZERAVURE_BUILD_TOOLS=OFF):
#     it configures, builds and passes, and the tool's tests are left out;
#   - a cross build for a target other than Windows: Linux through a
#     toolchain file, with CROSS_CXX (default: the build machine's own
#     compiler under its target name), which takes the CMake files' cross
#     branches (no media libraries, the header-only packages of the build
#     machine) without their Windows ones; the library and the tool build.
#
#   scripts/build-traps.sh [BUILD_DIR [JOBS]]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/traps}
jobs=${2:-$(nproc)}
mkdir -p "$out"
out=$(cd "$out" && pwd)

cmake -S . -B "$out/no-tools" -DZERAVURE_BUILD_TOOLS=OFF -DZERAVURE_BUILD_TESTS=ON >/dev/null
cmake --build "$out/no-tools" -j "$jobs"
ctest --test-dir "$out/no-tools" -j "$jobs" --output-on-failure
if ctest --test-dir "$out/no-tools" -N | grep -q ' Kwfs'; then
  echo "build-traps: the tool's tests are registered in a build without the tool" >&2
  exit 1
fi

machine=$(uname -m)
toolchain="$out/cross-linux.cmake"
cat >"$toolchain" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${CROSS_PROCESSOR:-$machine})
set(CMAKE_CXX_COMPILER ${CROSS_CXX:-$machine-linux-gnu-g++})
TOOLCHAIN
cmake -S . -B "$out/cross-linux" -DCMAKE_TOOLCHAIN_FILE="$toolchain" >/dev/null
# A toolchain file that names the system makes it a cross build for CMake.
grep -q 'CMAKE_CROSSCOMPILING "TRUE"' "$out/cross-linux/CMakeFiles/"*/CMakeSystem.cmake
cmake --build "$out/cross-linux" -j "$jobs" --target zeravure kwfs
echo "build-traps: both build"
