#!/usr/bin/env bash
# Measures `kwfs recover` on recordings whose index was lost (cut where the
# index began, as at a power cut) against, in the same run:
#   cp:     cp of the damaged file;
#   ffmpeg: `ffmpeg -c copy` of the same file while still healthy;
#   remux:  a plain libavformat remux of the healthy file (kwfs-remux: every
#           packet copied into a new MP4 with the index at the front).
# Four recordings, each with a healthy sibling before it under the names of
# one stream:
#   1 min 640x360 (the generator: 25 fps, a keyframe every 2 s), without and
#   with AAC audio;
#   10 min 1280x720 made by the ffmpeg command line (encoder defaults, noise
#   so that it holds about 2.6 Mb/s, about 200 MB), without and with audio.
# The recovery is measured with the reference picked from the sibling and
# with --reference. Whole processes on warm files; nine runs of each (five
# for the ten-minute files), interleaved; the medians and the ratios.
# Not a test: the figures depend on the machine.
#
# Usage: bench/recover.sh [BUILD_DIR] [WORK_DIR] [CASE...]
#   CASE: 1min, 1min-audio, 10min, 10min-audio (all when none is named)
set -euo pipefail
build=${1:-build/default}
work=${2:-${TMPDIR:-/tmp}/kwfs-bench-recover}
shift $(($# > 2 ? 2 : $#))
cases=("$@")
((${#cases[@]})) || cases=(1min 1min-audio 10min 10min-audio)
kwfs="$build/bin/kwfs"
gen="$build/bin/kwfs-recgen"
remux=${REMUX:-build/bench/bin/kwfs-remux}
[[ -x "$kwfs" && -x "$gen" && -x "$remux" ]] || { echo "recover.sh: build kwfs and kwfs-recgen ($build) and kwfs-remux (make bench) first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "recover.sh: ffmpeg is missing" >&2; exit 1; }

# The offset of the top-level moov box of an MP4 file.
moov_at() {
  python3 - "$1" <<'PY'
import struct, sys
with open(sys.argv[1], "rb") as f:
    p = 0
    while True:
        f.seek(p)
        h = f.read(16)
        if len(h) < 8:
            break
        size, kind = struct.unpack(">I4s", h[:8])
        if size == 1:
            size = struct.unpack(">Q", h[8:16])[0]
        if kind == b"moov":
            print(p)
            break
        if size < 8:
            break
        p += size
PY
}

# Makes the case's tree: disk1 with the healthy sibling (14:00) and the
# damaged recording after it, and healthy.mp4, the damaged one before the cut.
prepare() {
  local name=$1 dir="$work/$1"
  [[ -f "$dir/.complete" ]] && return
  rm -rf "$dir"
  mkdir -p "$dir"
  local seconds first second
  case $name in
    1min*) seconds=60 ;;
    10min*) seconds=600 ;;
  esac
  first="$dir/disk1/$("$gen" name 1 1 2020-03-05T14:00:00Z "$seconds")"
  second="$dir/disk1/$("$gen" name 1 1 "$(date -u -d "@$((1583416800 + seconds))" +%Y-%m-%dT%H:%M:%SZ)" "$seconds")"
  mkdir -p "$(dirname "$first")"
  case $name in
    1min) "$gen" write "$first" --start 2020-03-05T14:00:00Z --duration 60 --fps 25 --size 640x360 --gop 50 >/dev/null 2>&1 ;;
    1min-audio) "$gen" write "$first" --start 2020-03-05T14:00:00Z --duration 60 --fps 25 --size 640x360 --gop 50 --audio >/dev/null 2>&1 ;;
    10min | 10min-audio)
      local audio=()
      [[ $name == *audio ]] && audio=(-f lavfi -i sine=frequency=440:sample_rate=48000 -c:a aac -b:a 96k)
      ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25 "${audio[@]}" -t 600 \
        -vf noise=alls=12:allf=t -c:v libx264 -preset veryfast -b:v 2600k "$first"
      ;;
  esac
  # The sibling is the same recording: the damaged file is its copy, cut.
  cp "$first" "$second"
  cp "$second" "$dir/healthy.mp4"
  "$gen" cut "$second" "$(moov_at "$second")"
  touch "$dir/.complete"
}

for c in "${cases[@]}"; do
  prepare "$c"
done

python3 - "$kwfs" "$remux" "$work" "${cases[@]}" <<'PY'
import glob, os, shutil, statistics, subprocess, sys, time

kwfs, remux, work = sys.argv[1:4]
cases = sys.argv[4:]
out = os.path.join(work, "out")

def timed(cmd):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    t = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - t

for case in cases:
    d = os.path.join(work, case)
    files = sorted(glob.glob(os.path.join(d, "disk1", "video", "*", "*", "*.mp4")))
    reference, damaged = files[0], files[1]
    healthy = os.path.join(d, "healthy.mp4")
    cmds = {
        "auto": [kwfs, "recover", damaged, "-o", out],
        "given": [kwfs, "recover", damaged, "-o", out, "--reference", reference],
        "remux": [remux, healthy, os.path.join(out, "remux.mp4")],
        "ffmpeg": ["ffmpeg", "-nostdin", "-loglevel", "error", "-i", healthy, "-c", "copy",
                   os.path.join(out, "ffmpeg.mp4")],
        "cp": ["cp", damaged, os.path.join(out, "copy.mp4")],
    }
    for cmd in cmds.values():
        timed(cmd)  # warm the page cache
    runs = 5 if case.startswith("10min") else 9
    t = {k: [] for k in cmds}
    for _ in range(runs):
        for k, cmd in cmds.items():
            t[k].append(timed(cmd))
    m = {k: statistics.median(v) for k, v in t.items()}
    mb = os.path.getsize(healthy) / 1048576
    print(f"{case}: {mb:.1f} MiB (damaged {os.path.getsize(damaged) / 1048576:.1f} MiB)")
    print(f"  cp of the damaged file                  {m['cp'] * 1000:7.1f} ms")
    print(f"  ffmpeg -c copy of the healthy file      {m['ffmpeg'] * 1000:7.1f} ms")
    print(f"  libavformat remux of the healthy file   {m['remux'] * 1000:7.1f} ms")
    for k, what in (("auto", "kwfs recover, reference from a sibling"), ("given", "kwfs recover --reference")):
        print(f"  {what:<39} {m[k] * 1000:7.1f} ms   {m[k] / m['cp']:.2f} x cp   "
              f"{m[k] / m['ffmpeg']:.2f} x ffmpeg   {m[k] / m['remux']:.2f} x remux")
shutil.rmtree(out, ignore_errors=True)
PY
