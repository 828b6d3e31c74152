#!/usr/bin/env python3
"""Several objects in one render: two tables (--regions given twice) beside one table, at
1920x1080 on real footage (the clip render_vs_ffmpeg.py makes: OpenCV's vtest.avi scaled, libx264
crf 18), every program encoding with libx264 at its defaults.

Cases, each a 400x300 mosaic with three blur passes per table (as render_vs_ffmpeg.py's):
  - one table (the reference), its box at the picture's corner;
  - two tables whose boxes lie apart (the second at the other corner of the plug-in's reach, so
    that the box converted is the whole reach, 864x576);
  - two tables whose boxes overlap;
  - the same two overlapping tables rendered one after another, the first into a lossless FFV1
    file (what a user would do without several tables in one render).

The commands run in turn, the order rotated each round, RUNS rounds; for each run its CPU time
(user + system of every thread, from wait4), wall time and peak memory (maximum resident set).
Prints each case against one table as the median and range of the rounds' ratios, and the load
average before and after. The helpers (run, clip, table, ratio_text) are render_vs_ffmpeg.py's,
taken from its source by name: that script runs its cases when imported.

Usage: render_objects.py VLPTV WORKDIR [RUNS]"""
import os
import statistics
import subprocess
import sys
import time

import measured
from measured import measure

vlptv, work = sys.argv[1], sys.argv[2]
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
os.makedirs(work, exist_ok=True)
footage = measured.footage()


def path(name):
    return os.path.join(work, name)


measured.render_bench_helpers(["run", "clip", "table", "ratio_text"], globals())

# Flags: 1 enabled, 2 mosaic, 4 blur. The first box at the picture's corner, the second apart
# from it at the other corner of the plug-in's reach (the box around both is the whole reach,
# 864x576), or over its lower right quarter.
# table() builds without -y: this script's own tables from an earlier run go first.
for name in ("objects_first", "objects_apart", "objects_overlapping"):
    if os.path.exists(path(name + ".dat")):
        os.remove(path(name + ".dat"))
first = table("objects_first", (0, 0, 400, 300, 8, 3, 7))
apart = table("objects_apart", (464, 276, 400, 300, 8, 3, 7))
overlapping = table("objects_overlapping", (200, 150, 400, 300, 8, 3, 7))
source = clip("1920x1080", 60)


def render(tables, output, *options):
    args = [vlptv, "render"]
    for t in tables:
        args += ["--regions", t]
    return args + ["-y", *options, source, path(output)]


def one_after_another():
    """The overlapping tables through a lossless file, as one command's figures."""
    a = run(render([first], "between.mkv", "--lossless"))
    b = run(render([overlapping], "out_after.mp4")[:-2] + [path("between.mkv"),
                                                             path("out_after.mp4")])
    return a[0] + b[0], a[1] + b[1], max(a[2], b[2])


commands = {
    "one table": lambda: run(render([first], "out_one.mp4")),
    "two tables apart": lambda: run(render([first, apart], "out_apart.mp4")),
    "two tables overlapping": lambda: run(render([first, overlapping], "out_overlap.mp4")),
    "one after another, lossless between": one_after_another,
}

results, load_before, load_after = measured.rounds(commands, runs)
names = list(commands)

cpu = {n: [r[0] for r in rs] for n, rs in results.items()}
wall = {n: [r[1] for r in rs] for n, rs in results.items()}
peak = {n: [r[2] for r in rs] for n, rs in results.items()}
print(f"1920x1080 x 60, {runs} rounds; load average {load_before[0]:.1f} before, "
      f"{load_after[0]:.1f} after ({os.cpu_count()} cores)")
print()
print("| case | CPU s | wall s | peak MiB | / one table: CPU | wall | peak memory |")
print("|---|---|---|---|---|---|---|")
for n in names:
    print(f"| {n} | {statistics.median(cpu[n]):.2f} | {statistics.median(wall[n]):.2f} "
          f"| {statistics.median(peak[n]):.0f} "
          f"| {ratio_text(cpu[n], cpu['one table'])} | {ratio_text(wall[n], wall['one table'])} "
          f"| {ratio_text(peak[n], peak['one table'])} |")
