#!/usr/bin/env bash
# Runs the Windows build's test suites under wine, with a wine prefix of the
# build's own and one persistent wine server for the whole run, then checks
# that the DLLs export the plain functions under their undecorated names and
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
cd "$build"
# Under load wine now and then fails to start a program at all (no output,
# no result) or stalls at its exit; a program is run again up to twice before
# it counts as failed, so a real failure, which repeats, still fails the suite.
ctest -j "$jobs" --output-on-failure --timeout 300 --repeat until-pass:3 || status=1
exit $status
