#!/usr/bin/env bash
# The demo: kwfs scans the sample recording tree (two disks, one day of five
# streams), draws its timeline and writes its interactive report.
# Usage: scripts/demo.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build/default}" && pwd)
out="$build/demo"
mkdir -p "$out"
cd "$root"
"$build/bin/kwfs" scan examples/recordings/disk1 examples/recordings/disk2 \
  --min-gap 2 --summary day --svg "$out/timeline.svg" --html "$out/report.html"
echo
if command -v rsvg-convert >/dev/null 2>&1 && rsvg-convert -o "$out/timeline.png" "$out/timeline.svg"; then
  echo "The timeline picture is $out/timeline.png (and $out/timeline.svg)."
else
  echo "The timeline picture is $out/timeline.svg."
fi
echo "The interactive report is $out/report.html (open it in a browser)."
