#!/usr/bin/env bash
# Measures `kwfs scan` against `find ROOT -type f | wc -l` on the same warm
# trees, in the same run: a tree of 100,000 recording files and one of
# 700,000 (16 channels, one file a minute, one folder per day and hour).
# Reports the best of five runs of each, the ratios, and kwfs's peak memory
# per file. Not a test: the figures depend on the machine.
#
# Usage: bench/scan.sh [BUILD_DIR] [WORK_DIR] [-- extra kwfs scan options]
#   e.g. bench/scan.sh build/default /tmp/kwfs-bench -- --summary day
set -euo pipefail
build=${1:-build/default}
work=${2:-${TMPDIR:-/tmp}/kwfs-bench}
shift $(( $# > 2 ? 2 : $# ))
[[ "${1:-}" == "--" ]] && shift
kwfs="$build/bin/kwfs"
[[ -x "$kwfs" ]] || { echo "scan.sh: build kwfs first ($kwfs)" >&2; exit 1; }
mkdir -p "$work"

python3 - "$kwfs" "$work" "$@" <<'PY'
import os, subprocess, sys, time

kwfs, work, extra = sys.argv[1], sys.argv[2], sys.argv[3:]
CHANNELS = 16

def make_tree(root, files):
    """16 channels, one 60-second file a minute from 2020-01-01 00:00 UTC."""
    stamp = os.path.join(root, ".complete")
    if os.path.exists(stamp):
        return
    import datetime as dt
    t0 = dt.datetime(2020, 1, 1)
    minutes = (files + CHANNELS - 1) // CHANNELS
    made = 0
    for m in range(minutes):
        t = t0 + dt.timedelta(minutes=m)
        folder = os.path.join(root, "video", t.strftime("%Y%m%d"), t.strftime("%H"))
        if t.minute == 0 or m == 0:
            os.makedirs(folder, exist_ok=True)
        for ch in range(1, CHANNELS + 1):
            if made == files:
                break
            name = "C%02dS01-%sZ0060S-T.mp4" % (ch, t.strftime("%Y%m%dT%H%M%S"))
            os.close(os.open(os.path.join(folder, name), os.O_CREAT | os.O_WRONLY, 0o644))
            made += 1
    open(stamp, "w").close()

def run(cmd):
    """Wall time and peak resident set (KiB) of one run."""
    t = time.perf_counter()
    p = subprocess.Popen(cmd, shell=isinstance(cmd, str), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, ru = os.wait4(p.pid, 0)
    dt = time.perf_counter() - t
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("scan.sh: %s failed" % cmd)
    return dt, ru.ru_maxrss

def best(cmd, n=5):
    runs = [run(cmd) for _ in range(n)]
    return min(r[0] for r in runs), max(r[1] for r in runs)

results = {}
for files in (100_000, 700_000):
    root = os.path.join(work, "tree-%d" % files)
    print("tree of %d files: %s" % (files, root), flush=True)
    make_tree(root, files)
    find = "find '%s' -type f | wc -l" % root
    scan = [kwfs, "scan", root] + extra
    run(find); run(scan)  # warm the caches
    tf, _ = best(find)
    ts, rss = best(scan)
    results[files] = (tf, ts, rss)
    print("  find | wc -l  %8.3f s" % tf)
    print("  kwfs scan     %8.3f s   %.2f x find   peak %d KiB = %.0f bytes per file"
          % (ts, ts / tf, rss, rss * 1024.0 / files), flush=True)

(f1, s1, _), (f7, s7, _) = results[100_000], results[700_000]
print("700,000 / 100,000 files: kwfs %.2f x, find %.2f x" % (s7 / s1, f7 / f1))
PY
