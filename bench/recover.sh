#!/usr/bin/env bash
# Measures `kwfs recover` on a one-minute recording whose index was lost
# (640x360, 25 fps, a keyframe every 2 s, cut where its index began) against
# a plain libavformat remux of the same file while still healthy
# (kwfs-remux: every packet copied into a new MP4 with the index at the
# front), in the same run. Both are whole processes on warm files. The
# recovery is measured with the reference picked from the sibling and with
# --reference, and against cp of the damaged file. Nine runs of each,
# interleaved; the medians and the ratios.
# Not a test: the figures depend on the machine.
#
# Usage: bench/recover.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
build=${1:-build/default}
work=${2:-${TMPDIR:-/tmp}/kwfs-bench-recover}
kwfs="$build/bin/kwfs"
gen="$build/bin/kwfs-recgen"
remux=${REMUX:-build/bench/bin/kwfs-remux}
[[ -x "$kwfs" && -x "$gen" && -x "$remux" ]] || { echo "recover.sh: build kwfs and kwfs-recgen ($build) and kwfs-remux (make bench) first" >&2; exit 1; }
mkdir -p "$work"
root="$work/disk1"
if [[ ! -f "$root/.complete" ]]; then
  rm -rf "$root" "$work/healthy.mp4"
  for m in 0 1; do
    t=$(printf '2020-03-05T14:%02d:00Z' "$m")
    path="$root/$("$gen" name 1 1 "$t" 60)"
    mkdir -p "$(dirname "$path")"
    "$gen" write "$path" --start "$t" --duration 60 --fps 25 --size 640x360 --gop 50 >/dev/null 2>&1
  done
  damaged="$root/$("$gen" name 1 1 2020-03-05T14:01:00Z 60)"
  cp "$damaged" "$work/healthy.mp4"
  # The power cut: everything up to where the index began.
  moov=$(python3 - "$damaged" <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read()
p = 0
while p + 8 <= len(b):
    size, kind = struct.unpack(">I4s", b[p:p + 8])
    if kind == b"moov":
        print(p)
        break
    p += size
PY
)
  "$gen" cut "$damaged" "$moov"
  touch "$root/.complete"
fi
damaged="$root/$("$gen" name 1 1 2020-03-05T14:01:00Z 60)"
reference="$root/$("$gen" name 1 1 2020-03-05T14:00:00Z 60)"

python3 - "$kwfs" "$remux" "$root" "$damaged" "$reference" "$work" <<'PY'
import os, shutil, statistics, subprocess, sys, time

kwfs, remux, root, damaged, reference, work = sys.argv[1:7]
out = os.path.join(work, "out")

def timed(cmd):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    t = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - t

auto = [kwfs, "recover", damaged, "-o", out]
given = auto + ["--reference", reference]
peer = [remux, os.path.join(work, "healthy.mp4"), os.path.join(out, "remux.mp4")]
copy = ["cp", damaged, os.path.join(out, "copy.mp4")]
for cmd in (auto, given, peer, copy):
    timed(cmd)  # warm the page cache
a, g, p, c = [], [], [], []
for _ in range(9):
    a.append(timed(auto))
    g.append(timed(given))
    p.append(timed(peer))
    c.append(timed(copy))
ma, mg, mp, mc = statistics.median(a), statistics.median(g), statistics.median(p), statistics.median(c)
mb = os.path.getsize(os.path.join(work, "healthy.mp4")) / 1048576
print(f"one-minute recording, 640x360 at 25 fps, {mb:.1f} MiB")
print(f"  libavformat remux of the healthy file   {mp * 1000:.1f} ms")
print(f"  kwfs recover, reference from a sibling  {ma * 1000:.1f} ms   {ma / mp:.2f} x remux")
print(f"  kwfs recover --reference                {mg * 1000:.1f} ms   {mg / mp:.2f} x remux")
print(f"  cp of the damaged file                  {mc * 1000:.1f} ms   recover --reference {mg / mc:.1f} x cp")
shutil.rmtree(out, ignore_errors=True)
PY
