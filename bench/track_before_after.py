#!/usr/bin/env python3
"""Times the whole `vlptv track` command (decoding, tracking, writing) of two builds on the same
clips, alternating, and gives the second build's speed as a ratio to the first's, by wall time
and by CPU time (medians of RUNS runs each; on a shared machine wall time swings with the load,
CPU time less). For the speed of the tracker before and after a change, measured in one run:

    bench/track_before_after.py BEFORE/vlptv AFTER/vlptv build/native/bin/bench_track [RUNS]

The clips are written by bench_track: the engine benchmark's 1280x720 clip (241 frames,
keyframes every 60), real footage (OpenCV's street clip scaled to 1280x720, 241 frames,
keyframes every 60 on a man walking) and the look-alike fixture (640x360, 160 frames, three
keyframes). Peak memory is the median of the runs' maximum resident set.
"""
import os
import statistics
import subprocess
import sys
import tempfile

from measured import measure

CLIPS = {"1280x720": 241, "street720": 241, "lookalike": 160}


def timed(command):
    """Wall seconds, CPU seconds and peak memory (MiB) of one run, its children included."""
    used = measure(command)
    return used.wall, used.cpu, used.peak


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    builds = {"before": sys.argv[1], "after": sys.argv[2]}
    bench_track = sys.argv[3]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    with tempfile.TemporaryDirectory() as work:
        for clip, frames in CLIPS.items():
            video = os.path.join(work, clip + ".mp4")
            keys = subprocess.run([bench_track, "--write-clip", clip, video], check=True,
                                  capture_output=True, text=True).stdout.split()
            times = {name: [] for name in builds}
            for _ in range(runs):
                for name, vlptv in builds.items():
                    out = os.path.join(work, name + ".dat")
                    times[name].append(timed([vlptv, "track", video, out, "-y"] + keys))
            wall = {n: statistics.median(t[0] for t in times[n]) for n in builds}
            cpu = {n: statistics.median(t[1] for t in times[n]) for n in builds}
            peak = {n: statistics.median(t[2] for t in times[n]) for n in builds}
            print(f"{clip} ({frames} frames), median of {runs}, "
                  f"load average {os.getloadavg()[0]:.1f}:")
            for name in builds:
                print(f"  {name:6} {wall[name]:6.2f} s wall ({frames / wall[name]:5.1f} frames/s), "
                      f"{cpu[name]:6.2f} s CPU ({frames / cpu[name]:5.1f} frames per CPU second), "
                      f"peak {peak[name]:.0f} MiB")
            print(f"  after / before speed: {wall['before'] / wall['after']:.2f} by wall time, "
                  f"{cpu['before'] / cpu['after']:.2f} by CPU time")


main()
