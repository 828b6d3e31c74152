#!/usr/bin/env python3
"""vlptv render beside plain ffmpeg doing the same re-encode (libx264 at its defaults) of a
1280x720 clip of 600 frames, with a 400x300 mosaic and blur region on every frame. Runs the two
alternately, prints the medians and their ratio, then the peak memory of one render at
1920x1080. Usage: render_vs_ffmpeg.py VLPTV WORKDIR [RUNS]"""
import os
import statistics
import subprocess
import sys
import time

vlptv, work = sys.argv[1], sys.argv[2]
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
os.makedirs(work, exist_ok=True)


def path(name):
    return os.path.join(work, name)


def run(args):
    start = time.perf_counter()
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def clip(name, size, frames):
    if not os.path.exists(path(name)):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        f"testsrc2=size={size}:rate=30", "-frames:v", str(frames), "-c:v",
                        "libx264", "-pix_fmt", "yuv420p", path(name)], check=True)


clip("in720.mp4", "1280x720", 600)
clip("in1080.mp4", "1920x1080", 300)
with open(path("r.csv"), "w") as f:
    f.write("first,last,x,y,width,height,cell,blur_level,flags\n")
    f.write("0,9999,200,150,400,300,8,3,7\n")  # enabled, mosaic, blur (3 passes)
subprocess.run([vlptv, "build", path("r.csv"), path("r.dat")], check=True,
               stdout=subprocess.DEVNULL)

ffmpeg_times, vlptv_times = [], []
for _ in range(runs):
    ffmpeg_times.append(run(["ffmpeg", "-v", "error", "-y", "-i", path("in720.mp4"), "-c:v",
                             "libx264", path("out_ffmpeg.mp4")]))
    vlptv_times.append(run([vlptv, "render", "--regions", path("r.dat"), "-y",
                            path("in720.mp4"), path("out_vlptv.mp4")]))
f, v = statistics.median(ffmpeg_times), statistics.median(vlptv_times)
print(f"1280x720, 600 frames, {runs} alternating runs each, medians:")
print(f"  ffmpeg -i in.mp4 -c:v libx264 out.mp4   {f:6.2f} s  ({600 / f:5.1f} frames/s)")
print(f"  vlptv render (mosaic + blur 400x300)    {v:6.2f} s  ({600 / v:5.1f} frames/s)")
print(f"  ratio vlptv / ffmpeg                    {v / f:6.2f}")

report = subprocess.run(["/usr/bin/time", "-v", vlptv, "render", "--regions", path("r.dat"), "-y",
                         path("in1080.mp4"), path("out1080.mp4")], check=True,
                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr
peak = [l for l in report.splitlines() if "Maximum resident set size" in l][0].split()[-1]
print(f"peak memory of one render at 1920x1080: {int(peak) / 1024:.0f} MiB")
