#!/usr/bin/env bash
# Measures `kwfs export` against the remux a user would run instead,
# `ffmpeg -f concat -safe 0 -i LIST -ss .. -to .. -c copy OUT.mp4`, on the
# same warm files in the same run, with the time `cat` takes to read the
# files the export reads. Five runs of each (three for the long rows),
# interleaved; the median of each, the export's ratios to both, and the
# export's peak memory (the largest resident size of its runs). Not a test:
# the figures depend on the machine.
#
# ROW says which tree and window:
#   1 (default)  60 one-minute recordings (320x180, 5 fps, a keyframe every
#                2 s) and a window of 49 minutes across them.
#   HOURS        HOURS x 60 such recordings and a window over all of it but
#                its first and last 30 s.
#   channels     four channels of 90 such recordings each; the window's
#                channel has damaged files (cut short, its index lost, its
#                tail zeroed) and a gap of two minutes in the window, at its
#                edges and just outside them. The peer gets the files it can
#                read; cat reads every file of the window.
#   720p         360 one-minute 1280x720 recordings at 25 fps with AAC
#                (about 12.5 MiB each: one minute made by ffmpeg's encoder,
#                hard-linked under 360 names) and a window of six hours less
#                a minute.
#   24h          1440 one-minute recordings at 160x90 and 25 fps (one
#                generated minute hard-linked under 1440 names) and a window
#                of 24 hours less a minute: the row for memory against the
#                window's length.
#
# Usage: bench/export.sh [BUILD_DIR] [WORK_DIR] [ROW]
set -euo pipefail
build=${1:-build/default}
row=${3:-1}
work=${2:-${TMPDIR:-/tmp}/kwfs-bench-export}
case "$row" in
  1) ;;
  channels | 720p | 24h) work="$work-$row" ;;
  *[!0-9]* | '') echo "export.sh: ROW is 1, HOURS, channels, 720p or 24h" >&2; exit 1 ;;
  *) work="$work-${row}h" ;;
esac
kwfs="$build/bin/kwfs"
gen="$build/bin/kwfs-recgen"
[[ -x "$kwfs" && -x "$gen" ]] || { echo "export.sh: build kwfs and kwfs-recgen first ($build)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "export.sh: ffmpeg is needed as the peer" >&2; exit 1; }
mkdir -p "$work"
root="$work/disk1"

# The path of channel CH's recording at TIME (UTC), its folders made.
at() {
  local path="$root/$("$gen" name "$1" 1 "$2" 60)"
  mkdir -p "$(dirname "$path")"
  echo "$path"
}
stamp() { printf '2020-03-05T%02d:%02d:00Z' $(($1 / 60)) $(($1 % 60)); }

if [[ ! -f "$root/.complete" ]]; then
  rm -rf "$root"
  case "$row" in
    channels)
      for ch in 1 2 3 4; do
        for m in $((13 * 60 + 30)) $(seq $((13 * 60 + 31)) $((15 * 60 - 1))); do
          [[ $ch == 2 && ($m == $((14 * 60 + 20)) || $m == $((14 * 60 + 21))) ]] && continue  # the gap
          layout=end
          [[ $ch == 2 && $m == $((14 * 60 + 5)) ]] && layout=front
          "$gen" write "$(at "$ch" "$(stamp "$m")")" --start "$(stamp "$m")" --duration 60 --size 320x180 --gop 10 \
            --layout "$layout" >/dev/null 2>&1
        done
      done
      # Channel 2: cut short where the window starts (its index at the
      # front: the packets before the cut play), its index lost in the
      # middle, its tail zeroed where the window ends, and damage just
      # outside the window.
      for m_how in "$((14 * 60 + 5)) cut" "$((14 * 60 + 30)) cut" "$((14 * 60 + 54)) zero" "$((14 * 60 + 4)) cut"; do
        set -- $m_how
        f=$(at 2 "$(stamp "$1")")
        size=$(stat -c %s "$f")
        "$gen" "$2" "$f" $((size * 6 / 10)) >/dev/null
      done
      ;;
    720p | 24h)
      one="$work/one.mp4"
      if [[ $row == 720p ]]; then
        ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
          -t 60 -vf noise=alls=6:allf=t -c:v libx264 -b:v 1600k -c:a aac -b:a 64k "$one"
        n=360
      else
        "$gen" write "$one" --start 2020-03-05T00:00:00Z --duration 60 --fps 25 --size 160x90 --gop 50 >/dev/null 2>&1
        n=1440
      fi
      for i in $(seq 0 $((n - 1))); do ln "$one" "$(at 3 "$(stamp "$i")")"; done
      ;;
    *)
      for i in $(seq 0 $((row * 60 - 1))); do
        if [[ "$row" == 1 ]]; then t=$(printf '2020-03-05T14:%02d:00Z' "$i"); else t=$(stamp "$i"); fi
        "$gen" write "$(at 3 "$t")" --start "$t" --duration 60 --size 320x180 --gop 10 >/dev/null 2>&1
      done
      ;;
  esac
  touch "$root/.complete"
fi

python3 - "$kwfs" "$root" "$work" "$row" <<'PY'
import glob, os, statistics, subprocess, sys, time

kwfs, root, work, row = sys.argv[1:5]
out = os.path.join(work, "out")
os.makedirs(out, exist_ok=True)

def clean():
    for f in glob.glob(os.path.join(out, "*")):
        os.remove(f)

peak = 0.0

def timed(cmd, ok=(0,), measure=False):
    """Seconds the command took; its peak resident size (MiB) into `peak`."""
    global peak
    clean()
    t = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    took = time.perf_counter() - t
    rc = os.waitstatus_to_exitcode(status)
    if rc not in ok:
        sys.exit("export.sh: %s ended with %d" % (cmd[0], rc))
    if measure:
        peak = max(peak, usage.ru_maxrss / 1024)
    return took

def hms(s):
    return "2020-03-05T%02d:%02d:%02d" % (s // 3600, s % 3600 // 60, s % 60)

channel, ok, runs = 3, (0,), 5
if row == "1":
    first, last, what = 14 * 3600 + 330, 14 * 3600 + 3270, "49 minutes"
elif row == "channels":
    channel, ok = 2, (3,)  # damaged footage in the window is a finding
    first, last, what = 14 * 3600 + 330, 14 * 3600 + 3270, "49 minutes of channel 2 of 4, damaged files and a gap"
else:
    hours = {"720p": 6, "24h": 24}.get(row) or int(row)
    first, last, what = 30, hours * 3600 - 30, "%d hours less a minute" % hours
    runs = 3 if hours >= 6 else 5
files = sorted(glob.glob(os.path.join(root, "video/*/*/C%02dS01-*.mp4" % channel)))

def start_of(path):  # seconds of the day of a name's start
    t = os.path.basename(path).split("-")[1]
    return int(t[9:11]) * 3600 + int(t[11:13]) * 60 + int(t[13:15])

# The files of the window; on the first row every file of the tree, as it
# has been measured since it was first written.
read = files if row == "1" else [f for f in files if start_of(f) < last and start_of(f) + 60 > first]
base = start_of(read[0])
# The concat demuxer stops at the first file it cannot read whole: its list
# has the files a user would have picked out by hand (only the damaged row
# has any to leave out), and the cut points are times on its own timeline.
def whole(f):
    return subprocess.run(["ffmpeg", "-v", "error", "-xerror", "-i", f, "-c", "copy", "-f", "null", "-"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
readable = [f for f in read if row != "channels" or whole(f)]
listfile = os.path.join(work, "list.txt")
with open(listfile, "w") as lf:
    lf.writelines("file '%s'\n" % f for f in readable)
ours = [kwfs, "export", root, "--channel", str(channel), "--stream", "1",
        "--from", hms(first), "--to", hms(last), "-o", os.path.join(out, "k.mp4")]
peer = ["ffmpeg", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", listfile,
        "-ss", str(first - base), "-to", str(last - base), "-c", "copy", os.path.join(out, "f.mp4")]
cat = ["sh", "-c", 'cat "$@" >/dev/null', "cat"] + read
timed(cat)  # warm the page cache
timed(ours, ok)
k, f, c = [], [], []
for _ in range(runs):
    k.append(timed(ours, ok, measure=True))
    f.append(timed(peer))
    c.append(timed(cat))
mk, mf, mc = statistics.median(k), statistics.median(f), statistics.median(c)
mb = sum(os.path.getsize(x) for x in read) / 1048576
print(f"{len(read)} one-minute recordings read, {mb:.1f} MiB; window of {what}")
print(f"  ffmpeg concat -c copy  {mf:.3f} s")
print(f"  kwfs export            {mk:.3f} s   {mk / mf:.2f} x ffmpeg")
print(f"  cat of the inputs      {mc:.3f} s   {mc / mf:.2f} x ffmpeg")
print(f"  kwfs export against cat: {mk / mc:.1f} x; peak memory {peak:.1f} MiB")
clean()
PY
