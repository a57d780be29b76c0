#!/usr/bin/env python3
"""Writes the sample recording tree: two disks, one day (2020-03-05, UTC) of
five streams with gaps, an overlap after a clock jump, pictures, a few files
whose names are not recording names, and the damage a day on a recorder
leaves: the power cut left the file being written without its index, one
file was cut short, one is empty and one holds no recording at all.

Every recording is real and tiny: H.264 at 32x32, one frame every 20
seconds, a keyframe every 5 minutes, each frame stamped with its own time,
made by the project's generator (tools/recgen, kwfs-recgen). Pictures are
real JPEGs. The output is committed, so the build never has to run this.

Run from anywhere: python3 generate.py [KWFS_RECGEN] (default: the program
in build/default/bin of this repository; it replaces disk1/ and disk2/)."""
import datetime as dt
import os
import shutil
import subprocess
import sys

DAY = dt.datetime(2020, 3, 5)
HERE = os.path.dirname(os.path.abspath(__file__))
RECGEN = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build", "default", "bin", "kwfs-recgen")
FRAME = ["--size", "32x32", "--fps", "1/20", "--gop", "15"]


def recgen(*args):
    subprocess.run([RECGEN] + [str(a) for a in args], check=True)


def video_path(disk, ch, st, start, secs, letter):
    folder = os.path.join(HERE, disk, "video", start.strftime("%Y%m%d"), start.strftime("%H"))
    os.makedirs(folder, exist_ok=True)
    name = "C%02dS%02d-%sZ%04dS-%s.mp4" % (ch, st, start.strftime("%Y%m%dT%H%M%S"), secs, letter)
    return os.path.join(folder, name)


def video(disk, ch, st, start, secs, letter, layout="end"):
    path = video_path(disk, ch, st, start, secs, letter)
    recgen("write", path, "--start", start.strftime("%Y-%m-%dT%H:%M:%S"), "--duration", secs,
           "--layout", layout, *FRAME)
    return path


def picture(disk, ch, st, at, letter):
    folder = os.path.join(HERE, disk, "pic", at.strftime("%Y%m%d"), at.strftime("%H"))
    os.makedirs(folder, exist_ok=True)
    name = "C%02dS%02d-%sZ-%s.jpg" % (ch, st, at.strftime("%Y%m%dT%H%M%S"), letter)
    recgen("picture", os.path.join(folder, name), "--start", at.strftime("%Y-%m-%dT%H:%M:%S"))


def run(disk, ch, st, frm, to, step, secs, letter):
    t = DAY + dt.timedelta(minutes=frm)
    while t < DAY + dt.timedelta(minutes=to):
        video(disk, ch, st, t, secs, letter)
        t += dt.timedelta(seconds=step)


def foreign(disk, rel, data=b"x"):
    path = os.path.join(HERE, disk, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def top_level_boxes(path):
    """(type, offset, size) of each top-level box of an MP4 file."""
    out, at = [], 0
    with open(path, "rb") as f:
        data = f.read()
    while at + 8 <= len(data):
        size = int.from_bytes(data[at:at + 4], "big")
        out.append((data[at + 4:at + 8].decode("latin-1"), at, size))
        if size < 8:
            break
        at += size
    return out


for d in ("disk1", "disk2"):
    shutil.rmtree(os.path.join(HERE, d), ignore_errors=True)

H = 60
# Channel 1, main stream: timed recording in 30-minute files. Disk 1 holds the
# morning, disk 2 the afternoon; nothing from 03:00 to 04:30 (a power cut)
# and nothing after 22:00.
run("disk1", 1, 1, 0 * H, 3 * H, 1800, 1800, "T")
run("disk1", 1, 1, 4 * H + 30, 12 * H, 1800, 1800, "T")
run("disk2", 1, 1, 12 * H, 22 * H, 1800, 1800, "T")
# The power cut at 03:00 struck while 02:30 was being written: all of its
# media data is on the disk, but the index that goes last was never written,
# nor the size of the media data (the recorder fills it in when it closes
# the file).
cut = video_path("disk1", 1, 1, DAY + dt.timedelta(minutes=2 * H + 30), 1800, "T")
moov = [b for b in top_level_boxes(cut) if b[0] == "moov"][0]
recgen("kill", cut, moov[1])
# Channel 1, sub stream: motion only, five minutes at a time.
for m in (7 * H + 5, 7 * H + 40, 9 * H, 13 * H + 15, 18 * H + 50):
    video("disk1" if m < 12 * H else "disk2", 1, 2, DAY + dt.timedelta(minutes=m), 300, "M")
# Channel 2: 06:00 to 20:00 in 10-minute files that end a second before the
# next one starts (the recorder's usual hand-over). At 13:00 the disk was
# full for a moment: the recorder made the file and wrote nothing into it.
run("disk1", 2, 1, 6 * H, 12 * H, 600, 599, "T")
run("disk2", 2, 1, 12 * H, 20 * H, 600, 599, "T")
empty = video_path("disk2", 2, 1, DAY + dt.timedelta(hours=13), 599, "T")
recgen("empty", empty)
# Channel 3: alarm recordings; at 10:00 the clock jumped back a minute, so two
# files cover 10:04 to 10:05. The 15:10 file was overwritten by something
# that is not a recording.
run("disk1", 3, 1, 9 * H + 30, 10 * H + 5, 300, 300, "A")
video("disk1", 3, 1, DAY + dt.timedelta(minutes=10 * H + 4), 300, "A")
run("disk2", 3, 1, 15 * H, 16 * H, 300, 300, "A")
recgen("random", video_path("disk2", 3, 1, DAY + dt.timedelta(minutes=15 * H + 10), 300, "A"), 4000, 15)
# Channel 4: manual recording for two hours in the evening, finished with its
# index first; the last file was cut short in a copy from another disk.
run("disk2", 4, 1, 19 * H, 20 * H + 40, 1200, 1200, "H")
short = video("disk2", 4, 1, DAY + dt.timedelta(minutes=20 * H + 40), 1200, "H", layout="front")
recgen("cut", short, os.path.getsize(short) * 11 // 20)
# Pictures: alarm snapshots of channel 3, manual ones of channel 4.
for m in (9 * H + 31, 9 * H + 47, 15 * H + 2):
    picture("disk1" if m < 12 * H else "disk2", 3, 1, DAY + dt.timedelta(minutes=m), "A")
for m in (19 * H + 10, 20 * H + 30):
    picture("disk2", 4, 1, DAY + dt.timedelta(minutes=m), "H")
# Names that are not recording names.
foreign("disk1", "video/20200305/07/Thumbs.db")
foreign("disk1", "video/20200305/08/C01S01-20200305T083000Z1800S-T.mp4.part")
foreign("disk2", "video/20200305/13/c01s01-20200305t130000z1800s-t.mp4")
foreign("disk2", "video/20200305/14/C02S01-20200305T140000Z12000S-T.mp4")
foreign("disk2", "index.db", b"kwfs index")
