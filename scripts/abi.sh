#!/usr/bin/env bash
# ABI guard of the two shared libraries, libzeravure and libderuze.
#
#   scripts/abi.sh baseline   rebuild and write abi/<library>.abi
#   scripts/abi.sh check      rebuild and compare with abi/<library>.abi;
#                             fails on any change a program built against the
#                             baseline would notice
#
# Both build the libraries alone in build/abi: the default preset's release
# build (same compiler, same optimisation) with -g added, because abidw reads
# the types from the debug information. Only types declared in the public
# headers (include/zeravure, deruze/include/deruze) are kept, and locations
# are file names only, so a baseline made in one checkout compares cleanly in
# another. Added functions and variables are allowed; any other change
# (a structure's size or member offsets, a virtual slot moved or added, a
# removed symbol, a changed parameter or return type) fails the check. A
# deliberate addition to the interface is taken in with `make abi-baseline`.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
cmd=${1:?usage: abi.sh baseline|check}
build="${ABI_BUILD_DIR:-$src/build/abi}"
jobs=${JOBS:-4}
libs=(libzeravure libderuze)

cd "$src"
cmake --preset default -B "$build" -DCMAKE_CXX_FLAGS=-g \
  -DZERAVURE_BUILD_TESTS=OFF -DZERAVURE_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" --target zeravure deruze -j "$jobs" >/dev/null

# abidw LIBRARY OUT: the ABI of the library's public interface, written whole
# or not at all.
dump() {
  local lib=$1 out=$2
  abidw --drop-private-types \
        --headers-dir "$src/include/zeravure" --headers-dir "$src/deruze/include/deruze" \
        --short-locs --no-corpus-path --no-comp-dir-path --type-id-style hash \
        --out-file "$out.tmp" "$build/lib/$lib.so"
  mv -f "$out.tmp" "$out"
}

case "$cmd" in
  baseline)
    mkdir -p "$src/abi"
    for lib in "${libs[@]}"; do
      dump "$lib" "$src/abi/$lib.abi"
      echo "abi-baseline: abi/$lib.abi written"
    done
    ;;
  check)
    status=0
    for lib in "${libs[@]}"; do
      base="$src/abi/$lib.abi"
      [[ -f "$base" ]] || { echo "abi-check: no baseline abi/$lib.abi (make abi-baseline)"; exit 1; }
      dump "$lib" "$build/$lib.abi"
      # abidiff's status is a bit mask: 1 error, 2 usage, 4 a change,
      # 8 an incompatible change. With added symbols left out of the report,
      # any non-zero status is a change that breaks callers (or an error).
      if abidiff --no-added-syms "$base" "$build/$lib.abi" >"$build/$lib.abidiff"; then
        echo "abi-check: $lib matches abi/$lib.abi"
      else
        rc=$?
        cat "$build/$lib.abidiff"
        echo "abi-check: $lib differs from abi/$lib.abi (abidiff status $rc)"
        status=1
      fi
    done
    exit $status
    ;;
  *) echo "abi.sh: unknown command '$cmd' (baseline or check)"; exit 2 ;;
esac
