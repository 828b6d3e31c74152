#!/usr/bin/env python3
"""vlptv render beside plain ffmpeg re-encoding the same clip with the same encoder settings
(the floor: decoding and encoding, which any masking pays) and beside an ffmpeg filtergraph that
masks the same rectangle itself (crop, pixelize, boxblur, ..., overlay: a second reference).

The clips are real footage: OpenCV's sample of people walking (vtest.avi, 768x576, from
Debian's opencv-doc package), scaled to each size and encoded once with libx264 (crf 18).

Cases:
  - every effect on the plug-in's whole reach (864x576 from the corner: mosaic, 10 blur passes,
    black, inversion) at 1280x720;
  - a 400x300 mosaic with three blur passes at 1280x720, 1920x1080 and 3840x2160;
  - an empty table (nothing masked) at 320x240, 1280x720, 1920x1080 and 3840x2160: the memory
    a render takes beyond the encoder's;
  - a one-frame 1920x1080 clip: the cost of starting.

The commands of a case run in turn, the order rotated each round, RUNS rounds. For each run its
CPU time (user + system of every thread, from wait4), its wall time and its peak memory (maximum
resident set). Prints each ratio as the median and the range of the rounds' ratios, and the load
average of the machine before and after.

With BEFORE=/path/to/an/older/vlptv in the environment, that program renders beside the others
in every round (its figures as "before"), so that a change is measured under the same load.
With CASES=REGEX, only the cases whose "what, WxH" line matches it run (e.g. CASES=mosaic or
CASES='mosaic.*(1920|3840)'); without it, every case.

Usage: render_vs_ffmpeg.py VLPTV WORKDIR [RUNS] [ENCODER SETTINGS...]
  e.g. render_vs_ffmpeg.py build/native/bin/vlptv build/bench-render 3 --preset veryfast
ENCODER SETTINGS are render's --crf N / --preset NAME, given to ffmpeg as -crf / -preset."""
import os
import re
import statistics
import subprocess
import sys

import measured
from measured import measure

vlptv, work = sys.argv[1], sys.argv[2]
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
settings = sys.argv[4:]
before = os.environ.get("BEFORE")
os.makedirs(work, exist_ok=True)
footage = measured.footage()
ffmpeg_settings = []
for i in range(0, len(settings), 2):
    ffmpeg_settings += ["-" + settings[i].lstrip("-"), settings[i + 1]]


def path(name):
    return os.path.join(work, name)


def run(args):
    """CPU seconds, wall seconds, peak memory (MiB) and user CPU seconds of one run."""
    used = measure(args)
    return used.cpu, used.wall, used.peak, used.user


def clip(size, frames):
    """The footage scaled to size, its first frames, as an H.264 .mp4."""
    name = path(f"real{size}x{frames}.mp4")
    if not os.path.exists(name):
        w, h = size.split("x")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", footage, "-frames:v", str(frames),
                        "-vf", f"scale={w}:{h}:flags=bicubic,setsar=1", "-c:v", "libx264",
                        "-crf", "18", "-pix_fmt", "yuv420p", name], check=True)
    return name


def table(name, row):
    """A region file with one entry on every frame (none when row is None)."""
    dat = path(name + ".dat")
    with open(path(name + ".csv"), "w") as f:
        f.write("first,last,x,y,width,height,cell,blur_level,flags\n")
        if row is not None:
            f.write("0,9999,%d,%d,%d,%d,%d,%d,%d\n" % row)
    subprocess.run([vlptv, "build", "-y", path(name + ".csv"), dat], check=True,
                   stdout=subprocess.DEVNULL)
    return dat


# Flags: 1 enabled, 2 mosaic, 4 blur, 8 black, 16 inversion.
every_effect = table("every", (0, 0, 864, 576, 8, 10, 31))
mosaic_blur = table("mosaic", (200, 150, 400, 300, 8, 3, 7))
empty = table("empty", None)
graphs = {
    every_effect: "[0:v]split[a][b];[b]crop=864:576:0:0,pixelize=8:8,boxblur=3:10,"
                  "drawbox=t=fill:c=black,negate[m];[a][m]overlay=0:0",
    mosaic_blur: "[0:v]split[a][b];[b]crop=400:300:200:150,pixelize=8:8,boxblur=3:3[m];"
                 "[a][m]overlay=200:150",
    empty: None,
}
cases = [
    ("every effect, whole reach", "1280x720", 150, every_effect),
    ("mosaic + 3 blur passes, 400x300", "1280x720", 150, mosaic_blur),
    ("mosaic + 3 blur passes, 400x300", "1920x1080", 60, mosaic_blur),
    ("mosaic + 3 blur passes, 400x300", "3840x2160", 60, mosaic_blur),
    ("empty table", "320x240", 300, empty),
    ("empty table", "1280x720", 100, empty),
    ("empty table", "1920x1080", 60, empty),
    ("empty table", "3840x2160", 15, empty),
    ("one frame", "1920x1080", 1, empty),
]

only = os.environ.get("CASES")
if only:
    cases = [c for c in cases if re.search(only, f"{c[0]}, {c[1]}")]
    if not cases:
        sys.exit(f"CASES={only} matches no case")


def ratio_text(ours, theirs):
    ratios = [a / b for a, b in zip(ours, theirs)]
    return f"{statistics.median(ratios):.2f} ({min(ratios):.2f}-{max(ratios):.2f})"


load_before = os.getloadavg()
rows = []
for what, size, frames, regions in cases:
    source = clip(size, frames)
    commands = {
        "render": [vlptv, "render", "--regions", regions, "-y", *settings, source,
                   path("out_render.mp4")],
        "ffmpeg": ["ffmpeg", "-v", "error", "-y", "-i", source, "-c:v", "libx264",
                   *ffmpeg_settings, path("out_plain.mp4")],
    }
    if before:
        commands["before"] = [before, "render", "--regions", regions, "-y", *settings, source,
                              path("out_before.mp4")]
    if graphs[regions] is not None:
        commands["filtergraph"] = ["ffmpeg", "-v", "error", "-y", "-i", source,
                                   "-filter_complex", graphs[regions], "-c:v", "libx264",
                                   *ffmpeg_settings, path("out_graph.mp4")]
    names = list(commands)
    results = {name: [] for name in names}
    for round_ in range(runs):
        for k in range(len(names)):
            name = names[(k + round_) % len(names)]
            results[name].append(run(commands[name]))
    cpu = {n: [r[0] for r in rs] for n, rs in results.items()}
    wall = {n: [r[1] for r in rs] for n, rs in results.items()}
    peak = {n: [r[2] for r in rs] for n, rs in results.items()}
    user = {n: [r[3] for r in rs] for n, rs in results.items()}
    rows.append((what, size, frames, cpu, wall, peak))
    print(f"{what}, {size} x {frames}: " +
          ", ".join(f"{n} {statistics.median(cpu[n]):.2f} s CPU "
                    f"({statistics.median(user[n]):.2f} s user), "
                    f"{statistics.median(wall[n]):.2f} s wall, "
                    f"{statistics.median(peak[n]):.0f} MiB" for n in names), flush=True)
load_after = os.getloadavg()

print()
print(f"{runs} rounds; encoder settings: {' '.join(settings) or 'the defaults'}; "
      f"load average {load_before[0]:.1f} before, {load_after[0]:.1f} after "
      f"({os.cpu_count()} cores)")
print()
programs = ["before", "render"] if before else ["render"]
print("| case | size x frames | " + " | ".join(
    f"{p} / ffmpeg: CPU | wall | peak memory" for p in programs) +
      " | render / filtergraph: CPU | wall |")
print("|---|---|" + "---|---|---|" * len(programs) + "---|---|")
for what, size, frames, cpu, wall, peak in rows:
    graph = (f"{ratio_text(cpu['render'], cpu['filtergraph'])} "
             f"| {ratio_text(wall['render'], wall['filtergraph'])}"
             if "filtergraph" in cpu else "- | -")
    print(f"| {what} | {size} x {frames} | " + " | ".join(
        f"{ratio_text(cpu[p], cpu['ffmpeg'])} | {ratio_text(wall[p], wall['ffmpeg'])} "
        f"| {ratio_text(peak[p], peak['ffmpeg'])}" for p in programs) + f" | {graph} |")
