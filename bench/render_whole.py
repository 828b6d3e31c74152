#!/usr/bin/env python3
"""render --whole beside the default render at 1920x1080 on real footage (the clip
render_vs_ffmpeg.py makes: OpenCV's vtest.avi scaled, libx264 crf 18), every command encoding
with libx264 at its defaults; each box a mosaic with three blur passes.

Cases:
  - default, a 400x300 box at the picture's corner (the reference);
  - --whole, the same box (what the path itself costs);
  - --whole, a 400x300 box at 1500,780 (past the plug-in's reach: masked only with --whole);
  - default, a box over the whole picture (the plug-in masks its 864x576 corner);
  - --whole, the same box (the whole 1920x1080 picture masked).

The commands run in turn, the order rotated each round, RUNS rounds; for each run its CPU time,
wall time and peak memory. Prints each case against the reference as the median and range of
the rounds' ratios, and the load average before and after. The helpers are render_vs_ffmpeg.py's
(see render_objects.py).

Usage: render_whole.py VLPTV WORKDIR [RUNS]"""
import os
import statistics
import subprocess
import sys

import measured
from measured import measure

vlptv, work = sys.argv[1], sys.argv[2]
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
os.makedirs(work, exist_ok=True)
footage = measured.footage()


def path(name):
    return os.path.join(work, name)


measured.render_bench_helpers(["run", "clip", "table", "ratio_text"], globals())

for name in ("whole_corner", "whole_past", "whole_picture"):
    if os.path.exists(path(name + ".dat")):
        os.remove(path(name + ".dat"))
corner = table("whole_corner", (0, 0, 400, 300, 8, 3, 7))
past = table("whole_past", (1500, 780, 400, 300, 8, 3, 7))
picture = table("whole_picture", (0, 0, 1920, 1080, 8, 3, 7))
source = clip("1920x1080", 60)


def render(t, output, *options):
    return lambda: run([vlptv, "render", "--regions", t, "-y", *options, source, path(output)])


commands = {
    "default, box in the corner": render(corner, "out_corner.mp4"),
    "--whole, box in the corner": render(corner, "out_corner_whole.mp4", "--whole"),
    "--whole, box past the reach": render(past, "out_past_whole.mp4", "--whole"),
    "default, box over the picture": render(picture, "out_picture.mp4"),
    "--whole, box over the picture": render(picture, "out_picture_whole.mp4", "--whole"),
}

results, load_before, load_after = measured.rounds(commands, runs)
names = list(commands)

reference = names[0]
cpu = {n: [r[0] for r in rs] for n, rs in results.items()}
wall = {n: [r[1] for r in rs] for n, rs in results.items()}
peak = {n: [r[2] for r in rs] for n, rs in results.items()}
print(f"1920x1080 x 60, {runs} rounds; load average {load_before[0]:.1f} before, "
      f"{load_after[0]:.1f} after ({os.cpu_count()} cores)")
print()
print("| case | CPU s | wall s | peak MiB | / default corner: CPU | wall | peak memory |")
print("|---|---|---|---|---|---|---|")
for n in names:
    print(f"| {n} | {statistics.median(cpu[n]):.2f} | {statistics.median(wall[n]):.2f} "
          f"| {statistics.median(peak[n]):.0f} "
          f"| {ratio_text(cpu[n], cpu[reference])} | {ratio_text(wall[n], wall[reference])} "
          f"| {ratio_text(peak[n], peak[reference])} |")
