#!/usr/bin/env bash
# Measures `kwfs scan` against `find ROOT -type f -printf '%s\n'` (one stat
# and a share of a folder read per file, as the scan) and `du -s` on the same
# warm trees, in the same run:
#   - 16 channels, one 60-second file a minute, one folder per day and hour:
#     100,000, 1,000,000 and 3,000,000 files (the last made only when the
#     disk has room for it, and removed after);
#   - 64 channels of 2 streams, one file a minute for 3 days (552,960 files);
#   - on request (SCAN_SIZES=flat), 1,000,000 files of 16 channels in one
#     folder.
# For each tree, on 2 cores (taskset -c 0,1) and on all cores: wall time,
# CPU time (user and system) and peak memory of kwfs scan, plain, with
# --json and with --summary day, each the best of a few runs, with the
# ratios to find and du. Memory is given per file over what the scan of an
# empty folder takes. Not a test: the figures depend on the machine.
#
# With RESCAN=1 (the default) each tree also gets the rescan with --state
# after one hour folder changed, against the plain scan of the same run, and
# the state's size per file.
#
# Usage: bench/scan.sh [BUILD_DIR] [WORK_DIR] [-- extra kwfs scan options]
#   e.g. bench/scan.sh build/default /tmp/kwfs-bench
# Environment: SCAN_SIZES (default "100000 1000000 3000000 wide"), REPEAT
# (runs of each, default 3), PIN2 (the two cores, default "0,1": on a shared
# machine, two that others leave idle), ALL=0 (leave out the runs on all
# cores).
set -euo pipefail
build=${1:-build/default}
work=${2:-${TMPDIR:-/tmp}/kwfs-bench}
shift $(( $# > 2 ? 2 : $# ))
[[ "${1:-}" == "--" ]] && shift
kwfs="$build/bin/kwfs"
[[ -x "$kwfs" ]] || { echo "scan.sh: build kwfs first ($kwfs)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "scan.sh: GNU time is needed (/usr/bin/time)" >&2; exit 1; }
mkdir -p "$work"

python3 - "$kwfs" "$work" "$@" <<'PY'
import os, shutil, subprocess, sys, time

kwfs, work, extra = sys.argv[1], sys.argv[2], sys.argv[3:]
sizes = os.environ.get("SCAN_SIZES", "100000 1000000 3000000 wide").split()
repeat = int(os.environ.get("REPEAT", "3"))
BIG = 3_000_000  # made for the run and removed after

def make_tree(root, files, channels, streams, flat=False):
    """One 60-second file a minute per channel and stream from 2020-01-01 00:00 UTC,
    in a folder per day and hour, or all in one folder."""
    stamp = root + ".complete"
    if os.path.exists(stamp):
        return
    import datetime as dt
    t0 = dt.datetime(2020, 1, 1)
    per_minute = channels * streams
    made, m = 0, 0
    while made < files:
        t = t0 + dt.timedelta(minutes=m)
        folder = root if flat else os.path.join(root, "video", t.strftime("%Y%m%d"), t.strftime("%H"))
        if m == 0 or (t.minute == 0 and not flat):
            os.makedirs(folder, exist_ok=True)
        stamp_text = t.strftime("%Y%m%dT%H%M%S")
        for ch in range(1, channels + 1):
            for st in range(1, streams + 1):
                if made == files:
                    break
                name = "C%02dS%02d-%sZ0060S-T.mp4" % (ch, st, stamp_text)
                os.close(os.open(os.path.join(folder, name), os.O_CREAT | os.O_WRONLY, 0o644))
                made += 1
        m += 1
    open(stamp, "w").close()

def has_room(files):
    """Inodes and bytes for `files` empty files and their folders, with a margin."""
    s = os.statvfs(work)
    return s.f_favail > files * 1.2 + 100_000 and s.f_bavail * s.f_frsize > files * 300 + (2 << 30)

rss_file = os.path.join(work, ".rss")

def run(cmd):
    """Wall time, CPU time (user + system) and peak resident set (KiB) of one run.
    The peak comes from GNU time: a child forked from this script would count
    the script's own memory as its peak."""
    t = time.perf_counter()
    p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_file] + cmd,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("scan.sh: %s failed" % cmd)
    with open(rss_file) as f:
        rss = int(f.read().split()[-1])
    return wall, ru.ru_utime + ru.ru_stime, rss

def best(cmd):
    runs = [run(cmd) for _ in range(repeat)]
    return min(r[0] for r in runs), min(r[1] for r in runs), max(r[2] for r in runs)

ncores = len(os.sched_getaffinity(0))
pins = [("2 cores", ["taskset", "-c", os.environ.get("PIN2", "0,1")])]
if os.environ.get("ALL", "1") != "0":
    pins.append(("%d cores" % ncores, []))
empty = os.path.join(work, "empty")
os.makedirs(empty, exist_ok=True)

variants = [("scan", []), ("--json", ["--json"]), ("--summary day", ["--summary", "day"])]
print("kwfs scan against find -printf '%%s\\n' and du -s; best of %d runs; memory over the empty run" % repeat)
print("%-22s %-9s %-14s %8s %8s %9s %9s %8s %8s %9s"
      % ("tree", "cores", "run", "wall s", "cpu s", "us/file", "B/file", "wall/fd", "cpu/fd", "wall/du"))
for size in sizes:
    flat = False
    if size == "wide":
        files, channels, streams, label = 64 * 2 * 1440 * 3, 64, 2, "64 ch x 2 st x 3 days"
    elif size == "flat":
        files, channels, streams, label, flat = 1_000_000, 16, 1, "1000000 in one folder", True
    else:
        files, channels, streams, label = int(size), 16, 1, "%d files" % int(size)
    root = os.path.join(work, "tree-%s" % size)
    made_here = False
    if files >= BIG and not os.path.exists(root + ".complete"):
        if not has_room(files):
            print("%-22s not made: the disk has no room for it" % label, flush=True)
            continue
        made_here = True
    try:
        make_tree(root, files, channels, streams, flat)
        find = "find '%s' -type f -printf '%%s\\n'" % root
        du = "du -s '%s'" % root
        for pin_name, pin in pins:
            run(pin + ["sh", "-c", find]); run(pin + [kwfs, "scan", root] + extra)  # warm the caches
            _, _, rss0 = best(pin + [kwfs, "scan", empty] + extra)
            fw, fc, _ = best(pin + ["sh", "-c", find])
            dw, dc, _ = best(pin + ["sh", "-c", du])
            print("%-22s %-9s %-14s %8.3f %8.3f %9.2f %9s" % (label, pin_name, "find", fw, fc, fc * 1e6 / files, ""))
            print("%-22s %-9s %-14s %8.3f %8.3f %9.2f %9s" % (label, pin_name, "du -s", dw, dc, dc * 1e6 / files, ""))
            for vname, vargs in variants:
                w, c, rss = best(pin + [kwfs, "scan", root] + vargs + extra)
                print("%-22s %-9s %-14s %8.3f %8.3f %9.2f %9.1f %8.2f %8.2f %9.2f"
                      % (label, pin_name, "kwfs " + vname, w, c, c * 1e6 / files,
                         (rss - rss0) * 1024.0 / files, w / fw, c / fc, w / dw), flush=True)
            # The rescan with --state after one hour folder changed (a file
            # added to an hour folder in the middle of the tree each run),
            # against the plain scan of the same run.
            if not flat and os.environ.get("RESCAN", "1") != "0":
                sw, _, _ = best(pin + [kwfs, "scan", root] + extra)
                state = os.path.join(work, "state-%s.db" % size)
                for f in (state, state + "-wal", state + "-shm"):
                    if os.path.exists(f):
                        os.remove(f)
                run(pin + [kwfs, "scan", root, "--state", state] + extra)
                hours = sorted(os.path.join(dp, d) for dp, ds, _ in os.walk(os.path.join(root, "video"))
                               for d in ds if len(d) == 2)
                middle = hours[len(hours) // 2]
                runs = []
                for i in range(repeat):
                    added = os.path.join(middle, "C16S02-20000101T000000Z0060S-T.mp4.%d" % i)
                    os.close(os.open(added, os.O_CREAT | os.O_WRONLY, 0o644))
                    runs.append(run(pin + [kwfs, "scan", root, "--state", state] + extra))
                    os.remove(added)
                rw, rc = min(r[0] for r in runs), min(r[1] for r in runs)
                print("%-22s %-9s %-14s %8.3f %8.3f %9.2f %9s  %.3f of the plain scan; state %.1f bytes a file"
                      % (label, pin_name, "kwfs --state", rw, rc, rc * 1e6 / files, "", rw / sw,
                         sum(os.path.getsize(f) for f in (state, state + "-wal") if os.path.exists(f)) / files),
                      flush=True)
    finally:
        if made_here:
            shutil.rmtree(root, ignore_errors=True)
            os.remove(root + ".complete")
PY
