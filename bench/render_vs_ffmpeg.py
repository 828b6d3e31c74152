#!/usr/bin/env python3
"""vlptv render beside ffmpeg masking the same rectangle itself (crop, pixelize, boxblur,
overlay: the reference, since a masked region costs the encoder less) and beside plain ffmpeg
re-encoding (libx264 at its defaults, as render's), at 1280x720 (600 frames), 1920x1080 (300)
and 3840x2160 (60), with a 400x300 mosaic and three blur passes on every frame. The three run in
turn, RUNS times at each size; for each run its CPU time (user + system, from wait4), its wall
time and its peak memory. Prints medians, and each ratio as the median and the range of the
rounds' ratios. Usage: render_vs_ffmpeg.py VLPTV WORKDIR [RUNS]"""
import os
import statistics
import subprocess
import sys
import time

vlptv, work = sys.argv[1], sys.argv[2]
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
os.makedirs(work, exist_ok=True)
sizes = [("1280x720", 600), ("1920x1080", 300), ("3840x2160", 60)]
# The region: x 200, y 150, 400 x 300; mosaic of 8-pixel cells, then three 7 x 7 box passes.
region = (200, 150, 400, 300)


def path(name):
    return os.path.join(work, name)


def run(args):
    """CPU seconds, wall seconds and peak memory (MiB) of one run."""
    start = time.perf_counter()
    child = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"failed: {' '.join(args)}")
    return usage.ru_utime + usage.ru_stime, wall, usage.ru_maxrss / 1024


def clip(name, size, frames):
    if not os.path.exists(path(name)):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        f"testsrc2=size={size}:rate=30", "-frames:v", str(frames), "-c:v",
                        "libx264", "-pix_fmt", "yuv420p", path(name)], check=True)


with open(path("r.csv"), "w") as f:
    f.write("first,last,x,y,width,height,cell,blur_level,flags\n")
    f.write("0,9999,%d,%d,%d,%d,8,3,7\n" % region)  # enabled, mosaic, blur (3 passes)
subprocess.run([vlptv, "build", path("r.csv"), path("r.dat")], check=True,
               stdout=subprocess.DEVNULL)
x, y, w, h = region
graph = (f"[0:v]split[a][b];[b]crop={w}:{h}:{x}:{y},pixelize=8:8,boxblur=3:3[m];"
         f"[a][m]overlay={x}:{y}")


def ratio_text(ours, theirs):
    ratios = [a / b for a, b in zip(ours, theirs)]
    return f"{statistics.median(ratios):.2f} ({min(ratios):.2f}-{max(ratios):.2f})"


rows = []
for size, frames in sizes:
    source = path(f"in{size}.mp4")
    clip(f"in{size}.mp4", size, frames)
    commands = {
        "render": [vlptv, "render", "--regions", path("r.dat"), "-y", source,
                   path("out_render.mp4")],
        "filtergraph": ["ffmpeg", "-v", "error", "-y", "-i", source, "-filter_complex", graph,
                        "-c:v", "libx264", path("out_graph.mp4")],
        "ffmpeg": ["ffmpeg", "-v", "error", "-y", "-i", source, "-c:v", "libx264",
                   path("out_plain.mp4")],
    }
    results = {name: [] for name in commands}
    for _ in range(runs):
        for name, args in commands.items():
            results[name].append(run(args))
    cpu = {n: [r[0] for r in rs] for n, rs in results.items()}
    wall = {n: [r[1] for r in rs] for n, rs in results.items()}
    peak = {n: statistics.median(r[2] for r in rs) for n, rs in results.items()}
    rows.append((size, frames, cpu, wall, peak))
    print(f"{size} x {frames} frames, {runs} rounds, medians: " +
          ", ".join(f"{n} {statistics.median(cpu[n]):.1f} s CPU, "
                    f"{statistics.median(wall[n]):.2f} s wall, {peak[n]:.0f} MiB"
                    for n in commands), flush=True)

print()
print("| size | render / filtergraph: CPU | wall | render / ffmpeg: CPU | wall "
      "| peak memory render / filtergraph / ffmpeg (MiB) | render / ffmpeg |")
print("|---|---|---|---|---|---|---|")
for size, frames, cpu, wall, peak in rows:
    print(f"| {size} x {frames} | {ratio_text(cpu['render'], cpu['filtergraph'])} "
          f"| {ratio_text(wall['render'], wall['filtergraph'])} "
          f"| {ratio_text(cpu['render'], cpu['ffmpeg'])} "
          f"| {ratio_text(wall['render'], wall['ffmpeg'])} "
          f"| {peak['render']:.0f} / {peak['filtergraph']:.0f} / {peak['ffmpeg']:.0f} "
          f"| {peak['render'] / peak['ffmpeg']:.2f} |")
