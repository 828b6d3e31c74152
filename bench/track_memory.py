#!/usr/bin/env python3
"""Peak memory of the whole `vlptv track` command over a long video: OpenCV's street clip
(vtest.avi, 795 frames) looped and scaled to 1920x1080, FRAMES frames (9,999 by default: the
most a table holds), one box keyed every 1,000 frames and on the last. Prints the wall and CPU
time, the peak memory (maximum resident set, its children included) and the load average.
It takes minutes (some 700 s of CPU for 9,999 frames), so `bash run.sh bench` leaves it out;
run it by hand:

    bench/track_memory.py build/native/bin/vlptv WORKDIR [FRAMES]
"""
import os
import subprocess
import sys

import measured



def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    vlptv, work = sys.argv[1], sys.argv[2]
    frames = int(sys.argv[3]) if len(sys.argv) > 3 else 9999
    footage = measured.footage()
    os.makedirs(work, exist_ok=True)
    clip = os.path.join(work, f"street1080x{frames}.mp4")
    if not os.path.exists(clip):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-stream_loop", str(frames // 795 + 1),
                        "-i", footage, "-vf", "scale=1920:1080", "-frames:v", str(frames),
                        "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-pix_fmt",
                        "yuv420p", clip], check=True)
    keys = []
    for k in list(range(0, frames - 1, 1000)) + [frames - 1]:
        keys += ["--key", f"{k}:634,410,70,165"]
    load_before = os.getloadavg()[0]
    used = measured.measure([vlptv, "track", clip, os.path.join(work, "long.dat"), "-y"] + keys)
    print(f"vlptv track, {frames} frames of 1920x1080, {len(keys) // 2} keyframes: "
          f"peak memory {used.peak:.0f} MiB, {used.wall:.0f} s wall, "
          f"{used.cpu:.0f} s CPU, load average {load_before:.1f} before, "
          f"{os.getloadavg()[0]:.1f} after, {os.cpu_count()} cores")


main()
