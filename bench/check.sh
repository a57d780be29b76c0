#!/usr/bin/env bash
# Measures `kwfs check` on 1,000 one-minute recordings (warm), in one run:
#  - in-process, one thread (bench_check, Google Benchmark): the default
#    level's cost per file against a bare loop that opens each file with
#    libavformat and closes it, and the --read level's;
#  - the whole program at 1, 2 and all cores (taskset), best of five each,
#    as cost per file;
#  - what a user would run instead:
#      find ROOT -name '*.mp4' | xargs -P$(nproc) -n1 ffprobe -v error -show_entries format=duration
#    best of three, against kwfs check on all cores;
#  - memory per file: the peak resident size of `kwfs check` (all cores)
#    and of `kwfs scan` on a tree of MEMORY_FILES (default 1,000,000) hard
#    links to 20 real recordings, less each one's peak on an empty tree,
#    divided by the files; three runs each, the spread shown.
#  - the re-check with --state on a large tree (RECHECK_FILES, default
#    100,000 copies of one tiny one-second recording, 16 channels, one a
#    minute, a folder per hour) after one hour folder changed, against the full check of the
#    same tree, best of three each, on two cores (PIN2, default 0,1) and on all;
#    RECHECK_FILES=0 leaves it out.
# Not a test: the figures depend on the machine; the ratios are what counts.
#
# Usage: bench/check.sh [BUILD_DIR] [WORK_DIR]
#   BUILD_DIR holds bin/kwfs, bin/kwfs-recgen and bin/bench_check
#   (the bench preset builds all three: cmake --preset bench && cmake --build --preset bench)
set -euo pipefail
build=${1:-build/bench}
work=${2:-${TMPDIR:-/tmp}/kwfs-bench-check}
for p in kwfs kwfs-recgen bench_check; do
  [[ -x "$build/bin/$p" ]] || { echo "check.sh: build $p first ($build/bin/$p)" >&2; exit 1; }
done
command -v ffprobe >/dev/null || { echo "check.sh: ffprobe is needed (Debian ffmpeg)" >&2; exit 1; }
mkdir -p "$work"

python3 - "$build/bin" "$work" <<'PY'
import json, os, subprocess, sys, time

bin_dir, work = sys.argv[1], sys.argv[2]
kwfs, recgen, bench = (os.path.join(bin_dir, p) for p in ("kwfs", "kwfs-recgen", "bench_check"))
root = os.path.join(work, "tree-1000")
FILES = 1000

def make_tree():
    """1,000 one-minute recordings of 16 channels (160x90, 5 fps, keyframe every 2 s)."""
    stamp = os.path.join(root, ".complete")
    if os.path.exists(stamp):
        return
    import datetime as dt
    t0 = dt.datetime(2020, 1, 1)
    jobs = []
    for i in range(FILES):
        t = t0 + dt.timedelta(minutes=i // 16)
        ch = i % 16 + 1
        folder = os.path.join(root, "video", t.strftime("%Y%m%d"), t.strftime("%H"))
        os.makedirs(folder, exist_ok=True)
        name = "C%02dS01-%sZ0060S-T.mp4" % (ch, t.strftime("%Y%m%dT%H%M%S"))
        jobs.append([recgen, "write", os.path.join(folder, name), "--start", t.strftime("%Y-%m-%dT%H:%M:%S"),
                     "--duration", "60"])
    running = []
    for j in jobs:
        running.append(subprocess.Popen(j))
        if len(running) >= 4:
            if running.pop(0).wait() != 0:
                sys.exit("check.sh: the generator failed")
    for p in running:
        if p.wait() != 0:
            sys.exit("check.sh: the generator failed")
    open(stamp, "w").close()

def run(cmd, ok=(0,)):
    t = time.perf_counter()
    p = subprocess.run(cmd, shell=isinstance(cmd, str), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    dt = time.perf_counter() - t
    if p.returncode not in ok:
        sys.exit("check.sh: %s failed (%d)" % (cmd, p.returncode))
    return dt

print("tree of %d one-minute recordings: %s" % (FILES, root), flush=True)
make_tree()
subprocess.run("cat $(find '%s' -name '*.mp4') > /dev/null" % root, shell=True, check=True)  # warm

# In-process, one thread.
out = subprocess.run(["taskset", "-c", "0", bench, root, "--benchmark_format=json",
                      "--benchmark_report_aggregates_only=true"], capture_output=True, text=True, check=True).stdout
per_file = {}
for b in json.loads(out)["benchmarks"]:
    if b.get("aggregate_name") == "median":
        per_file[b["run_name"].split("/")[0]] = 1e6 / b["items_per_second"]  # us per file
bare, judge, read = per_file["BareOpen"], per_file["JudgeDefault"], per_file["JudgeRead"]
print("in-process, one thread, median of the repetitions:")
print("  bare open + close      %7.1f us per file" % bare)
print("  default level          %7.1f us per file   %.2f x the bare loop" % (judge, judge / bare))
print("  --read level           %7.1f us per file   %.2f x the bare loop" % (read, read / bare), flush=True)

# The whole program.
cores = len(os.sched_getaffinity(0))
check = [kwfs, "check", root]
def best_check(cpus, n=5):
    cmd = ["taskset", "-c", cpus] + check
    run(cmd, ok=(0,))
    return min(run(cmd, ok=(0,)) for _ in range(n))
t1 = best_check("0")
t2 = best_check("0,1")
tall = best_check("0-%d" % (cores - 1))
print("kwfs check, whole program, best of five:")
for label, t in (("1 core", t1), ("2 cores", t2), ("%d cores" % cores, tall)):
    print("  %-9s %7.3f s   %7.1f us per file" % (label, t, t * 1e6 / FILES))
print("  1 core against the bare loop: %.2f x" % ((t1 * 1e6 / FILES) / bare), flush=True)

peer = ("find '%s' -name '*.mp4' | xargs -P%d -n1 ffprobe -v error -show_entries format=duration" % (root, cores))
run(peer)
tp = min(run(peer) for _ in range(3))
print("find | xargs -P%d ffprobe, best of three: %.3f s, %.1f us per file" % (cores, tp, tp * 1e6 / FILES))
print("  kwfs check on %d cores is %.1f x faster" % (cores, tp / tall), flush=True)

# The re-check with --state on a large tree.
big = int(os.environ.get("RECHECK_FILES", "100000"))
if big:
    import datetime as dt, shutil
    broot = os.path.join(work, "tree-recheck-%d" % big)
    stamp = broot + ".complete"
    template = os.path.join(work, "one-minute-1fps.mp4")
    if not os.path.exists(stamp):
        shutil.rmtree(broot, ignore_errors=True)
        subprocess.run([recgen, "write", template, "--duration", "60", "--size", "64x48", "--fps", "1"], check=True)
        data = open(template, "rb").read()
        t0 = dt.datetime(2020, 1, 1)
        for i in range(big):
            t = t0 + dt.timedelta(minutes=i // 16)  # one a minute: the newest hours are a small part
            folder = os.path.join(broot, "video", t.strftime("%Y%m%d"), t.strftime("%H"))
            if i == 0 or (i % 16 == 0 and t.minute == 0):
                os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "C%02dS01-%sZ0060S-T.mp4" % (i % 16 + 1, t.strftime("%Y%m%dT%H%M%S"))), "wb") as f:
                f.write(data)
        old = time.time() - 86400  # settled long before the runs
        for dp, ds, fs in os.walk(broot):
            for n in fs + ["."]:
                os.utime(os.path.join(dp, n) if n != "." else dp, (old, old))
        open(stamp, "w").close()
    subprocess.run("find '%s' -name '*.mp4' -print0 | xargs -0 cat > /dev/null" % broot, shell=True, check=True)
    hours = sorted(os.path.join(dp, d) for dp, ds, _ in os.walk(os.path.join(broot, "video")) for d in ds if len(d) == 2)
    middle = hours[len(hours) // 2]
    pins = [("2 cores", ["taskset", "-c", os.environ.get("PIN2", "0,1")]), ("%d cores" % cores, [])]
    for label, pin in pins:
        state = os.path.join(work, "recheck.db")
        for f in (state, state + "-wal", state + "-shm"):
            if os.path.exists(f):
                os.remove(f)
        full = min(run(pin + [kwfs, "check", broot]) for _ in range(3))
        run(pin + [kwfs, "check", broot, "--state", state])
        runs = []
        for i in range(3):
            # One recording more in an hour folder of the middle of the tree.
            day, hour = os.path.basename(os.path.dirname(middle)), os.path.basename(middle)
            added = os.path.join(middle, "C16S02-%sT%s%02d00Z0060S-T.mp4" % (day, hour, i))
            shutil.copyfile(template, added)
            os.utime(added, (time.time() - 3600, time.time() - 3600))
            runs.append(run(pin + [kwfs, "check", broot, "--state", state]))
            os.remove(added)
        again = min(runs)
        size = sum(os.path.getsize(f) for f in (state, state + "-wal") if os.path.exists(f))
        print("re-check of %d recordings after one hour folder changed, %s, best of three:" % (big, label))
        print("  kwfs check            %7.3f s" % full)
        print("  kwfs check --state    %7.3f s   %.4f of the full check; state %.1f bytes a file"
              % (again, again / full, size / big), flush=True)

# Memory per file, on a tree of hard links to a few real recordings.
many = int(os.environ.get("MEMORY_FILES", "1000000"))
links = os.path.join(work, "links-%d" % many)
empty = os.path.join(work, "empty")
os.makedirs(empty, exist_ok=True)
if not os.path.exists(os.path.join(links, ".complete")):
    import datetime as dt, glob, shutil
    shutil.rmtree(links, ignore_errors=True)
    sources = sorted(glob.glob(os.path.join(root, "video", "*", "*", "*.mp4")))[:20]
    t0, per, k = dt.datetime(2020, 1, 1), many // 16, 0
    for ch in range(1, 17):
        for i in range(per):
            t = t0 + dt.timedelta(minutes=i)
            folder = os.path.join(links, "video", t.strftime("%Y%m%d"), t.strftime("%H"))
            os.makedirs(folder, exist_ok=True)
            os.link(sources[k % len(sources)],
                    os.path.join(folder, "C%02dS01-%sZ0060S-T.mp4" % (ch, t.strftime("%Y%m%dT%H%M%S"))))
            k += 1
    open(os.path.join(links, ".complete"), "w").close()
    many = k

def peak_kb(args):
    p = subprocess.run(["/usr/bin/time", "-f", "%M"] + args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       text=True)
    return int(p.stderr.strip().splitlines()[-1])

print("memory per file, %d hard links to %d recordings, peak resident size less an empty tree's:" %
      (many, min(20, FILES)))
for label, cmd in (("kwfs check", "check"), ("kwfs scan", "scan")):
    base = min(peak_kb([kwfs, cmd, empty]) for _ in range(3))
    per = sorted((peak_kb([kwfs, cmd, links]) - base) * 1024.0 / many for _ in range(3))
    print("  %-10s  %5.1f bytes a file (%.1f to %.1f)" % (label, per[1], per[0], per[2]), flush=True)
PY
