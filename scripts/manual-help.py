#!/usr/bin/env python3
"""Writes the built program's help texts into docs/kwfs.md: every console
block that runs `kwfs ... --help` gets exactly what the program prints for it
(the manual test compares the two).

Usage: scripts/manual-help.py [KWFS] (default build/default/bin/kwfs)
"""
import subprocess
import sys

kwfs = sys.argv[1] if len(sys.argv) > 1 else "build/default/bin/kwfs"
path = "docs/kwfs.md"
text = open(path, encoding="utf-8").read()
opener = "```console\n$ kwfs "
out, at = [], 0
while True:
    k = text.find(opener, at)
    if k < 0:
        break
    line_end = text.index("\n", k + len(opener))
    command = text[k + len(opener):line_end]
    close = text.find("```\n", line_end + 1)
    if not command.endswith("--help") or close < 0:
        out.append(text[at:line_end + 1])
        at = line_end + 1
        continue
    shown = subprocess.run([kwfs] + command.split(), capture_output=True, text=True).stdout
    out.append(text[at:line_end + 1] + shown)
    at = close
out.append(text[at:])
open(path, "w", encoding="utf-8").write("".join(out))
