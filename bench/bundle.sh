#!/usr/bin/env bash
# Measures `kwfs bundle` over a one-hour window of four channels of
# one-minute recordings (640x360, 25 fps, a keyframe every 2 s) against what
# a careful person runs instead, in the same run:
#   peer: cp -p of the originals, sha256sum of the copies and of the
#         originals, and a concat remux per stream (ffmpeg -f concat -c copy);
#   cp:   cp -p of the originals alone.
# Whole processes on warm files; five runs of each, interleaved; the medians
# and the ratios. Not a test: the figures depend on the machine.
#
# Usage: bench/bundle.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
build=${1:-build/default}
work=${2:-${TMPDIR:-/tmp}/kwfs-bench-bundle}
kwfs="$build/bin/kwfs"
gen="$build/bin/kwfs-recgen"
[[ -x "$kwfs" && -x "$gen" ]] || { echo "bundle.sh: build kwfs and kwfs-recgen ($build) first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "bundle.sh: ffmpeg is missing" >&2; exit 1; }
mkdir -p "$work"
root="$work/disk1"
if [[ ! -f "$root/.complete" ]]; then
  rm -rf "$root"
  # One minute per channel, encoded once; its copies under the names of the
  # hour's other minutes (the remux places each file by the time in its name).
  for ch in 1 2 3 4; do
    first="$root/$("$gen" name "$ch" 1 2020-03-05T14:00:00Z 60)"
    mkdir -p "$(dirname "$first")"
    "$gen" write "$first" --start 2020-03-05T14:00:00Z --duration 60 --fps 25 --size 640x360 --gop 50 >/dev/null 2>&1
    for m in $(seq 1 59); do
      t=$(printf '2020-03-05T14:%02d:00Z' "$m")
      cp "$first" "$root/$("$gen" name "$ch" 1 "$t" 60)"
    done
  done
  touch "$root/.complete"
fi

python3 - "$kwfs" "$root" "$work" <<'PY'
import glob, os, shutil, statistics, subprocess, sys, time

kwfs, root, work = sys.argv[1:4]
out = os.path.join(work, "out")
files = sorted(glob.glob(os.path.join(root, "video", "*", "*", "*.mp4")))

def run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)

def fresh():
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)

def bundle():
    fresh()
    t = time.perf_counter()
    r = subprocess.run([kwfs, "bundle", root, "--channel", "1-4", "--from", "2020-03-05T14:00:00",
                        "--to", "2020-03-05T15:00:00", "-o", os.path.join(out, "b")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if r.returncode not in (0, 3):
        raise SystemExit(f"kwfs bundle failed ({r.returncode})")
    return time.perf_counter() - t

def copy_only():
    fresh()
    t = time.perf_counter()
    run(["cp", "-p", "-r", root, os.path.join(out, "copy")])
    return time.perf_counter() - t

def peer():
    fresh()
    t = time.perf_counter()
    copy = os.path.join(out, "copy")
    run(["cp", "-p", "-r", root, copy])
    copies = sorted(glob.glob(os.path.join(copy, "video", "*", "*", "*.mp4")))
    run(["sha256sum"] + copies)
    run(["sha256sum"] + files)
    for ch in range(1, 5):
        lst = os.path.join(out, f"C{ch:02d}.txt")
        with open(lst, "w") as f:
            for p in files:
                if os.path.basename(p).startswith(f"C{ch:02d}S01-"):
                    f.write(f"file '{p}'\n")
        run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "concat", "-safe", "0", "-i", lst,
             "-c", "copy", os.path.join(out, f"C{ch:02d}.mp4")])
    return time.perf_counter() - t

for f in (bundle, peer, copy_only):
    f()  # warm the page cache
b, p, c = [], [], []
for _ in range(5):
    b.append(bundle())
    p.append(peer())
    c.append(copy_only())
mb, mp, mc = statistics.median(b), statistics.median(p), statistics.median(c)
size = sum(os.path.getsize(f) for f in files) / 1048576
print(f"one hour of four channels: {len(files)} one-minute recordings, 640x360 at 25 fps, {size:.0f} MiB")
print(f"  cp -p of the originals                          {mc:.2f} s")
print(f"  cp -p + sha256sum twice + concat remux per stream  {mp:.2f} s")
print(f"  kwfs bundle                                     {mb:.2f} s   {mb / mp:.2f} x that   {mb / mc:.2f} x cp -p")
shutil.rmtree(out, ignore_errors=True)
PY
