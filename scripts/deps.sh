#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the tools need,
# and does nothing when all of them are there.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  nlohmann-json3-dev libcli11-dev libhowardhinnant-date-dev tzdata
  libgtest-dev googletest libbenchmark-dev libboost-dev
  g++-mingw-w64-x86-64 wine wine64
  clang libclang-rt-14-dev
  librsvg2-bin
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "deps: installing ${missing[*]}" >&2
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
