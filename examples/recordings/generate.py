#!/usr/bin/env python3
"""Writes the sample recording tree: two disks, one day (2020-03-05, UTC) of
five streams with gaps, an overlap after a clock jump, pictures, and a few
files whose names are not recording names. Files are tiny: one byte for
every ten seconds of video, 200 bytes a picture.

Run from this folder: python3 generate.py (it replaces disk1/ and disk2/)."""
import datetime as dt
import os
import shutil

DAY = dt.datetime(2020, 3, 5)
HERE = os.path.dirname(os.path.abspath(__file__))


def video(disk, ch, st, start, secs, letter):
    folder = os.path.join(HERE, disk, "video", start.strftime("%Y%m%d"), start.strftime("%H"))
    os.makedirs(folder, exist_ok=True)
    name = "C%02dS%02d-%sZ%04dS-%s.mp4" % (ch, st, start.strftime("%Y%m%dT%H%M%S"), secs, letter)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(b"\0" * max(1, secs // 10))


def picture(disk, ch, st, at, letter):
    folder = os.path.join(HERE, disk, "pic", at.strftime("%Y%m%d"), at.strftime("%H"))
    os.makedirs(folder, exist_ok=True)
    name = "C%02dS%02d-%sZ-%s.jpg" % (ch, st, at.strftime("%Y%m%dT%H%M%S"), letter)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(b"\xff" * 200)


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


for d in ("disk1", "disk2"):
    shutil.rmtree(os.path.join(HERE, d), ignore_errors=True)

H = 60
# Channel 1, main stream: timed recording in 30-minute files. Disk 1 holds the
# morning, disk 2 the afternoon; nothing from 03:00 to 04:30 (a power cut)
# and nothing after 22:00.
run("disk1", 1, 1, 0 * H, 3 * H, 1800, 1800, "T")
run("disk1", 1, 1, 4 * H + 30, 12 * H, 1800, 1800, "T")
run("disk2", 1, 1, 12 * H, 22 * H, 1800, 1800, "T")
# Channel 1, sub stream: motion only, five minutes at a time.
for m in (7 * H + 5, 7 * H + 40, 9 * H, 13 * H + 15, 18 * H + 50):
    video("disk1" if m < 12 * H else "disk2", 1, 2, DAY + dt.timedelta(minutes=m), 300, "M")
# Channel 2: 06:00 to 20:00 in 10-minute files that end a second before the
# next one starts (the recorder's usual hand-over).
run("disk1", 2, 1, 6 * H, 12 * H, 600, 599, "T")
run("disk2", 2, 1, 12 * H, 20 * H, 600, 599, "T")
# Channel 3: alarm recordings; at 10:00 the clock jumped back a minute, so two
# files cover 10:04 to 10:05.
run("disk1", 3, 1, 9 * H + 30, 10 * H + 5, 300, 300, "A")
video("disk1", 3, 1, DAY + dt.timedelta(minutes=10 * H + 4), 300, "A")
run("disk2", 3, 1, 15 * H, 16 * H, 300, 300, "A")
# Channel 4: manual recording for two hours in the evening.
run("disk2", 4, 1, 19 * H, 21 * H, 1200, 1200, "H")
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
