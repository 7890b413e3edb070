#!/usr/bin/env python3
"""Cuts a text into a tree of files for the benchmarks of many files: FILES files of KB
kilobytes each, a hundred a folder (SCRATCH/lib/d0000/f000.txt, ...), taken one after
another from SCRATCH/all.txt. With --at-lines each file starts and ends at a line end, so
that no file starts in the middle of a character or a line.

    split_into_tree.py [--at-lines] SCRATCH FILES KB
"""
import os
import sys

args = sys.argv[1:]
at_lines = args[:1] == ["--at-lines"]
if at_lines:
    args = args[1:]
scratch, files, kb = args[0], int(args[1]), int(args[2])
data = open(os.path.join(scratch, "all.txt"), "rb").read()
size = kb * 1000
for k in range(files):
    folder = os.path.join(scratch, "lib", "d%04d" % (k // 100))
    os.makedirs(folder, exist_ok=True)
    if at_lines:
        start = data.find(b"\n", k * size) + 1
        end = data.find(b"\n", start + size) + 1
    else:
        start, end = k * size, (k + 1) * size
    with open(os.path.join(folder, "f%03d.txt" % (k % 100)), "wb") as f:
        f.write(data[start:end])
