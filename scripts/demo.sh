#!/usr/bin/env bash
# The demo: kwfs scans the sample recording tree (two disks, one day of five
# streams of real recordings), draws its timeline and writes its interactive
# report, then checks the same tree by opening every recording: named time
# beside playable time.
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
# Status 3 says that damage was found: in this tree, that is the story.
status=0
"$build/bin/kwfs" check examples/recordings/disk1 examples/recordings/disk2 \
  --min-gap 2 --svg "$out/check.svg" --html "$out/check.html" || status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then exit "$status"; fi
echo
# The power cut's file, rebuilt from a healthy sibling of its stream.
"$build/bin/kwfs" recover examples/recordings/disk1 examples/recordings/disk2 -o "$out/recovered" --force
echo
# The power cut's window as a bundle to hand over (originals, playable and
# rebuilt footage, manifest, checksums, viewer), then its proof. Status 3:
# the window holds the damaged original.
rm -rf "$out/bundle"
status=0
"$build/bin/kwfs" bundle examples/recordings/disk1 examples/recordings/disk2 --channel 1,2 \
  --from 2020-03-05T02:20:00 --to 2020-03-05T03:10:00 --recover --case DEMO-1 -o "$out/bundle" || status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then exit "$status"; fi
"$build/bin/kwfs" verify "$out/bundle"
echo
if command -v rsvg-convert >/dev/null 2>&1 && rsvg-convert -o "$out/timeline.png" "$out/timeline.svg" &&
  rsvg-convert -o "$out/check.png" "$out/check.svg"; then
  echo "The timeline picture is $out/timeline.png (and $out/timeline.svg);"
  echo "the check's, with the damaged files marked, is $out/check.png (and $out/check.svg)."
else
  echo "The timeline picture is $out/timeline.svg; the check's, with the damaged files marked, is $out/check.svg."
fi
echo "The interactive reports are $out/report.html and, for the check, $out/check.html (open them in a browser)."
echo "The bundle is $out/bundle; open $out/bundle/index.html to see its footage."
