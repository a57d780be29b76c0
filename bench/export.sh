#!/usr/bin/env bash
# Measures `kwfs export` against the remux a user would run instead,
# `ffmpeg -f concat -safe 0 -i LIST -ss .. -to .. -c copy OUT.mp4`, on the
# same warm files in the same run: 60 one-minute recordings (320x180, 5 fps,
# a keyframe every 2 s) and a window of 49 minutes across them. Five runs of
# each, interleaved; the medians, their ratio, the time `cat` takes to read
# the same files and the export's ratio to it, and the export's peak memory
# (its largest resident size). Not a test: the figures depend on the machine.
#
# With HOURS (default 1: the tree above), a tree of HOURS x 60 one-minute
# recordings and a window over all of it but its first and last 30 s.
#
# Usage: bench/export.sh [BUILD_DIR] [WORK_DIR] [HOURS]
set -euo pipefail
build=${1:-build/default}
hours=${3:-1}
work=${2:-${TMPDIR:-/tmp}/kwfs-bench-export}
[[ "$hours" != 1 ]] && work="$work-${hours}h"
kwfs="$build/bin/kwfs"
gen="$build/bin/kwfs-recgen"
[[ -x "$kwfs" && -x "$gen" ]] || { echo "export.sh: build kwfs and kwfs-recgen first ($build)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "export.sh: ffmpeg is needed as the peer" >&2; exit 1; }
mkdir -p "$work"
root="$work/disk1"
if [[ ! -f "$root/.complete" ]]; then
  rm -rf "$root"
  for i in $(seq 0 $((hours * 60 - 1))); do
    if [[ "$hours" == 1 ]]; then
      t=$(printf '2020-03-05T14:%02d:00Z' "$i")
    else
      t=$(printf '2020-03-05T%02d:%02d:00Z' $((i / 60)) $((i % 60)))
    fi
    path="$root/$("$gen" name 3 1 "$t" 60)"  # the name with its folders
    mkdir -p "$(dirname "$path")"
    "$gen" write "$path" --start "$t" --duration 60 --size 320x180 --gop 10 >/dev/null 2>&1
  done
  touch "$root/.complete"
fi
list="$work/list.txt"
: >"$list"
for f in "$root"/video/20200305/*/*.mp4; do echo "file '$f'" >>"$list"; done

python3 - "$kwfs" "$root" "$list" "$work" "$hours" <<'PY'
import os, resource, statistics, subprocess, sys, time, glob

kwfs, root, listfile, work, hours = sys.argv[1:6]
hours = int(hours)
out = os.path.join(work, "out")
os.makedirs(out, exist_ok=True)
files = sorted(glob.glob(os.path.join(root, "video/20200305/*/*.mp4")))

def clean():
    for f in glob.glob(os.path.join(out, "*")):
        os.remove(f)

def timed(cmd):
    clean()
    t = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - t

if hours == 1:
    window, ss, to, what = ("2020-03-05T14:05:30", "2020-03-05T14:54:30"), 330, 3270, "49 minutes"
else:
    end = hours * 3600 - 30
    window = ("2020-03-05T00:00:30", "2020-03-05T%02d:%02d:%02d" % (end // 3600, end % 3600 // 60, end % 60))
    ss, to, what = 30, end, "%d hours less a minute" % hours
ours = ["kwfs", kwfs, "export", root, "--channel", "3", "--stream", "1",
        "--from", window[0], "--to", window[1], "-o", os.path.join(out, "k.mp4")]
peer = ["ffmpeg", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", listfile,
        "-ss", str(ss), "-to", str(to), "-c", "copy", os.path.join(out, "f.mp4")]
cat = ["sh", "-c", "cat " + " ".join("'%s'" % f for f in files) + " >/dev/null"]
ours = ours[1:]
timed(cat)  # warm the page cache
# The peak memory of the export alone: no other large program has run yet.
timed(ours)
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
k, f, c = [], [], []
for _ in range(5):
    k.append(timed(ours))
    f.append(timed(peer))
    c.append(timed(cat))
mk, mf, mc = statistics.median(k), statistics.median(f), statistics.median(c)
mb = sum(os.path.getsize(x) for x in files) / 1048576
print(f"{len(files)} one-minute recordings, {mb:.1f} MiB; window of {what}")
print(f"  ffmpeg concat -c copy  {mf:.3f} s")
print(f"  kwfs export            {mk:.3f} s   {mk / mf:.2f} x ffmpeg")
print(f"  cat of the inputs      {mc:.3f} s   {mc / mf:.2f} x ffmpeg")
print(f"  kwfs export against cat: {mk / mc:.1f} x; peak memory {peak:.1f} MiB")
clean()
PY
