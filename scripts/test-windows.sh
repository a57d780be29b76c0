#!/usr/bin/env bash
# Runs the Windows build's test suites under wine, with a wine prefix of the
# build's own and one persistent wine server for the whole run, then checks
# that the DLLs export the plain functions under their undecorated names,
# that their .def files and import libraries match the export tables, and
# that no mingw runtime DLL has to be found.
# Usage: scripts/test-windows.sh BUILD_DIR [JOBS]
set -euo pipefail
build=$(cd "${1:-build/mingw}" && pwd)
jobs=${2:-$(nproc)}
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  echo "test-windows: creating the wine prefix"
  rm -rf "$WINEPREFIX"  # a prefix left half-made by an interrupted run
  wine wineboot --init </dev/null >/dev/null 2>&1 || true
  wineserver -w  # the server of the first start lingers; let it end
fi
# One persistent server for the whole suite; the first program started with
# no pipes attached, so that the services it boots hold none of the tests'.
wineserver -k >/dev/null 2>&1 || true  # one left by an interrupted run
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

bin="$build/bin"
objdump=x86_64-w64-mingw32-objdump
status=0
for dll in "$bin"/deruze.dll "$bin"/zeravure.dll "$bin"/*.exe; do
  [[ -f "$dll" ]] || continue
  bad=$($objdump -p "$dll" | awk '/DLL Name:/ {print $3}' | grep -v -i -E '^(kernel32|msvcrt|ws2_32|deruze|zeravure|user32|advapi32|shell32|ole32|api-ms-win-.*)\.dll$' || true)
  if [[ -n "$bad" ]]; then
    echo "test-windows: ${dll##*/} needs DLLs that are not shipped: $bad"; status=1
  fi
done
exports=$($objdump -p "$bin/zeravure.dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p')
for fn in KWFSDiskNameParse KWFSDiskNameBuild KWFSCreateFolder KWFSFolderIsExist KWFSCheckDiskFull \
          KWSATACreate KWSATADelete KWSATAGetSpace KWSATARead KWSATAWrite; do
  grep -q -E "\] $fn\$" <<<"$exports" || { echo "test-windows: zeravure.dll does not export $fn"; status=1; }
done
# Each DLL's .def lists exactly the plain (undecorated) names of its export
# table, and a C program linked only with the import libraries made from the
# .def files (as another toolchain would link) runs.
for lib in zeravure deruze; do
  def="$build/lib/$lib.def"
  [[ -f "$def" && -f "$build/lib/$lib.lib" ]] || { echo "test-windows: no $lib.def or $lib.lib in $build/lib"; status=1; continue; }
  listed=$(sed -n '/^EXPORTS/,$p' "$def" | tail -n +2 | awk 'NF {print $1}' | sort)
  plain=$($objdump -p "$bin/$lib.dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' \
          | awk '/^[ \t]+\[/ {print $NF}' | grep -v '^_Z' | sort || true)
  if [[ "$listed" != "$plain" ]]; then
    echo "test-windows: $lib.def and the plain exports of $lib.dll differ (< .def, > DLL):"
    diff <(echo "$listed") <(echo "$plain") | grep '^[<>]' || true
    status=1
  fi
done
cdemo="$build/def-check"
mkdir -p "$cdemo"
cat >"$cdemo/main.c" <<'C'
#include <stdbool.h>
#include <stdio.h>
bool KWFSFolderIsExist(const char* path);
int KWPrintf(const char* fmt, ...);
int main(void) {
  KWPrintf("%d %d\n", KWFSFolderIsExist("C:\\windows"), KWFSFolderIsExist("C:\\no-such-folder"));
  return 0;
}
C
if x86_64-w64-mingw32-gcc-posix -static -o "$cdemo/main.exe" "$cdemo/main.c" "$build/lib/zeravure.lib" "$build/lib/deruze.lib"; then
  cp -f "$bin/zeravure.dll" "$bin/deruze.dll" "$cdemo/"
  out=$(wine "$cdemo/main.exe" </dev/null 2>/dev/null | tr -d '\r' || true)
  [[ "$out" == "1 0" ]] || { echo "test-windows: the program linked with the .lib files printed '$out', not '1 0'"; status=1; }
else
  echo "test-windows: a C program does not link with zeravure.lib and deruze.lib"; status=1
fi

cd "$build"
# Under load wine now and then fails to start a program at all (no output,
# no result) or stalls at its exit; a program is run again up to twice before
# it counts as failed, so a real failure, which repeats, still fails the suite.
ctest -j "$jobs" --output-on-failure --timeout 300 --repeat until-pass:3 || status=1
exit $status
