#!/usr/bin/env bash
# Installs a build into a scratch prefix and builds the library example
# (examples/library) against it twice, with find_package(zeravure) and with
# pkg-config, and checks what each prints.
# Usage: scripts/install-check.sh BUILD_DIR
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build/default}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libzeravure.so' -print -quit)")
bash "$src/examples/library/check.sh" "$prefix" "$libdir" "$work"
echo "install-check: the library example built with find_package and pkg-config and ran"
