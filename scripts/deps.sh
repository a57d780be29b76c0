#!/usr/bin/env bash
# Installs the Debian packages that a Makefile target needs, and does nothing
# when all of them are there.
#
#   scripts/deps.sh [GROUP...]     (no group: base)
#
# Groups:
#   base     the native build, its tests and the demo
#   windows  the mingw-w64 cross build and wine for its tests
#   clang    clang with its sanitizer and libFuzzer runtimes
#   bench    Google Benchmark and the peers the benchmarks time
#   browser  headless Chromium and Node.js for the HTML report's tests
#   docs     the API reference
#   package  Debian packages, their checks and the ABI guard
#   format   the formatting check of the C++ sources
set -euo pipefail

declare -A groups=(
  [base]="cmake g++ make pkg-config nlohmann-json3-dev libcli11-dev libhowardhinnant-date-dev tzdata
          libgtest-dev googletest librsvg2-bin libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
          ffmpeg libssl-dev python3-jsonschema libsqlite3-dev prometheus systemd openssl libcpp-httplib-dev"
  [windows]="g++-mingw-w64-x86-64 wine wine64 googletest"
  [clang]="clang libclang-rt-14-dev"
  [bench]="libbenchmark-dev libboost-dev ffmpeg time nginx-light"
  [browser]="chromium nodejs"
  [docs]="doxygen graphviz python3"
  [package]="dpkg-dev file binutils lintian man-db abigail-tools pandoc bash-completion"
  [format]="clang-format git"
)
# hardening-check, for the packages' build flags (scripts/test-package.sh).
groups[package]+=" devscripts"

wanted=("$@")
[[ ${#wanted[@]} -eq 0 ]] && wanted=(base)
packages=()
for g in "${wanted[@]}"; do
  [[ -n "${groups[$g]+x}" ]] || { echo "deps: no group '$g' (${!groups[*]})" >&2; exit 1; }
  read -r -a list <<<"$(echo ${groups[$g]})"
  packages+=("${list[@]}")
done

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
