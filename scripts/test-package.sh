#!/usr/bin/env bash
# Installs the three Debian packages of `make package` and checks that they
# work: the library example builds against libzeravure-dev with CMake and
# with pkg-config and runs, `kwfs --version` answers, and the installed
# manual page reads with `man -l`.
#
# Usage: scripts/test-package.sh PACKAGE_DIR [scratch|system]
#   scratch (the default) unpacks the packages into a scratch root and first
#     asks apt, without installing anything, whether their dependencies are
#     met on this machine;
#   system installs them with dpkg (as root, on a machine of its own such as
#     CI's) and removes them again at the end, whatever the outcome.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
pkgdir=$(cd "${1:?usage: test-package.sh PACKAGE_DIR [scratch|system]}" && pwd)
mode=${2:-scratch}
work=$(mktemp -d)
names=(libzeravure1 libzeravure-dev kwfs)
debs=()
for name in "${names[@]}"; do
  deb=$(find "$pkgdir" -maxdepth 1 -name "${name}_*.deb" | sort | tail -n 1)
  [[ -n "$deb" ]] || { echo "test-package: no ${name}_*.deb in $pkgdir"; exit 1; }
  debs+=("$deb")
done

cleanup() {
  if [[ "$mode" == system ]]; then
    dpkg --purge "${names[@]}" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

case "$mode" in
  scratch)
    apt-get --simulate --no-install-recommends install "${debs[@]}" >"$work/apt.txt" 2>&1 || {
      cat "$work/apt.txt"; echo "test-package: the packages' dependencies are not met here"; exit 1; }
    root="$work/root"
    for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$root"; done
    ;;
  system)
    [[ $(id -u) -eq 0 ]] || { echo "test-package: system mode installs with dpkg and needs root"; exit 1; }
    for name in "${names[@]}"; do
      if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'ok installed'; then
        echo "test-package: $name is installed already; not touching it"; trap 'rm -rf "$work"' EXIT; exit 1
      fi
    done
    dpkg -i "${debs[@]}" >"$work/dpkg.txt" 2>&1 || { cat "$work/dpkg.txt"; exit 1; }
    root=""
    ;;
  *) echo "test-package: unknown mode '$mode' (scratch or system)"; exit 1 ;;
esac

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
libdir="$root/usr/lib/$multiarch"
[[ -e "$libdir/libzeravure.so.1" && -e "$libdir/libderuze.so.1" ]] || {
  echo "test-package: the shared libraries are not in $libdir"; exit 1; }

bash "$src/examples/library/check.sh" "$root/usr" "$libdir" "$work"
echo "test-package: the library example built against libzeravure-dev (CMake, pkg-config) and ran"

version=$(LD_LIBRARY_PATH="$libdir" "$root/usr/bin/kwfs" --version)
[[ "$version" == *"$(dpkg-deb -f "${debs[2]}" Version)"* ]] || {
  echo "test-package: kwfs --version printed '$version'"; exit 1; }
echo "test-package: kwfs --version: $version"

# A media command goes on in the media program from its installed place.
mkdir -p "$work/empty-tree"
checked=$(LD_LIBRARY_PATH="$libdir" "$root/usr/bin/kwfs" check "$work/empty-tree" 2>&1) || {
  echo "test-package: kwfs check from the package failed: $checked"; exit 1; }
[[ "$checked" == *"checked 0 files"* ]] || { echo "test-package: kwfs check printed '$checked'"; exit 1; }
echo "test-package: kwfs check runs the installed media program"

page="$root/usr/share/man/man1/kwfs.1.gz"
if [[ -f "$page" ]]; then
  MANWIDTH=80 man -l "$page" >"$work/man.txt" 2>"$work/man.err" || { cat "$work/man.err"; exit 1; }
  grep -q kwfs "$work/man.txt" || { echo "test-package: man -l shows no kwfs page"; exit 1; }
  echo "test-package: man -l $page reads ($(wc -l <"$work/man.txt") lines)"
else
  echo "test-package: the kwfs package holds no manual page"; exit 1
fi

comp="$root/usr/share/bash-completion/completions/kwfs"
[[ -f "$comp" ]] || { echo "test-package: the kwfs package holds no bash completion"; exit 1; }
bash --norc -c "source '$comp' && COMP_WORDS=(kwfs sc) && COMP_CWORD=1 && _kwfs && [[ \${COMPREPLY[*]} == scan ]]" ||
  { echo "test-package: the installed completion does not complete"; exit 1; }
echo "test-package: bash completion installed and completes"

doc="$root/usr/share/doc/kwfs"
[[ -f "$doc/kwfs.md" && -f "$doc/schema/kwfs-scan-1.json" ]] || {
  echo "test-package: the manual or the JSON Schemas are not in /usr/share/doc/kwfs"; exit 1; }
echo "test-package: the manual and $(find "$doc/schema" -name '*.json' | wc -l) JSON Schemas are in /usr/share/doc/kwfs"

# The library package: a symbols file for every exported symbol, and no
# maintainer scripts (dpkg's trigger runs ldconfig).
control="$work/control"
dpkg-deb -e "${debs[0]}" "$control"
[[ ! -e "$control/postinst" && ! -e "$control/postrm" ]] || {
  echo "test-package: ${names[0]} has maintainer scripts"; exit 1; }
grep -q '^libzeravure.so.1 libzeravure1 #MINVER#$' "$control/symbols" || {
  echo "test-package: ${names[0]} has no symbols file for libzeravure.so.1"; exit 1; }
exported=$(nm -D --defined-only "$libdir/libzeravure.so.1" | wc -l)
listed=$(awk '/^libzeravure.so.1 /{on=1; next} /^[^ ]/{on=0} on' "$control/symbols" | wc -l)
[[ "$exported" -eq "$listed" ]] || {
  echo "test-package: libzeravure.so.1 exports $exported symbols, the symbols file lists $listed"; exit 1; }
echo "test-package: the symbols file lists the $listed symbols of libzeravure.so.1"

# Debian's hardening: every program and library is built with the stack
# protector, fortified functions, relro and immediate binding.
if command -v hardening-check >/dev/null; then
  hardening-check --quiet --nocfprotection "$root/usr/bin/kwfs" "$libdir/libzeravure.so.1" \
    "$libdir/libderuze.so.1" "$root/usr/libexec/kwfs/kwfs-media" || {
    echo "test-package: a binary lacks a hardening flag (hardening-check above)"; exit 1; }
  echo "test-package: hardening-check finds every hardening flag"
fi
echo "test-package: $mode install passed"
