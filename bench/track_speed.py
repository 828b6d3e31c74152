#!/usr/bin/env python3
"""Speed and memory of the whole `vlptv track` command (decoding, tracking, writing) on real
footage, beside the bare tracker it is built on:

  - OpenCV's street clip (vtest.avi) scaled to 1280x720, 241 frames, keyframes every 60 frames
    on a man walking (bench_track --write-clip street720): frames per second by wall time and
    CPU milliseconds per frame, medians of RUNS runs with their range; peak memory (maximum
    resident set);
  - the reference: one bare CSRT tracker through the same 241 frames on one thread
    (bench_track's Bare_street720/0), frames per second;
  - `--faces` on the two people of the tests at 1280x720 (bench_people --write-clip);
  - peak memory at 1,000 frames: the street clip at 768x576, looped, keyframes at 0 and 999.

The load average (1 minute) is printed before and after: on a shared machine the wall time
follows it, CPU time much less. 9,999 frames of 1080p: bench/track_memory.py.

Usage: track_speed.py BIN_DIR WORKDIR [RUNS]   (BIN_DIR holds vlptv, bench_track, bench_people)
"""
import csv
import os
import statistics
import subprocess
import sys

import measured
from measured import measure



def run(args):
    """Wall seconds, CPU seconds and peak memory (MiB) of one run (its children included)."""
    used = measure(args)
    return used.wall, used.cpu, used.peak


def spread(values, form="{:.1f}"):
    return (form.format(statistics.median(values)) + " (" + form.format(min(values)) + "-"
            + form.format(max(values)) + ")")


def report(name, frames, runs):
    walls = [frames / r[0] for r in runs]
    cpus = [1000 * r[1] / frames for r in runs]
    peaks = [r[2] for r in runs]
    print(f"  {name}: {spread(walls)} frames/s, {spread(cpus)} ms CPU per frame, "
          f"peak memory {spread(peaks, '{:.0f}')} MiB")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    bins, work = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    footage = measured.footage()
    os.makedirs(work, exist_ok=True)
    vlptv = os.path.join(bins, "vlptv")
    street = os.path.join(work, "street720.mp4")
    keys = subprocess.run([os.path.join(bins, "bench_track"), "--write-clip", "street720",
                           street], check=True, capture_output=True, text=True).stdout.split()
    people = os.path.join(work, "people720.mp4")
    subprocess.run([os.path.join(bins, "bench_people"), "--write-clip", people], check=True)
    long_clip = os.path.join(work, "street576x1000.mp4")
    if not os.path.exists(long_clip):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-stream_loop", "2", "-i", footage,
                        "-frames:v", "1000", "-c:v", "libx264", "-crf", "18", "-pix_fmt",
                        "yuv420p", long_clip], check=True)
    people_frames = int(subprocess.run(
        ["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
         "stream=nb_read_frames", "-of", "csv=p=0", people],
        check=True, capture_output=True, text=True).stdout.strip())
    out = os.path.join(work, "out.dat")
    commands = {
        "street": [vlptv, "track", street, out, "-y"] + keys,
        "faces": [vlptv, "track", people, out, "--faces", "-y"],
        "long": [vlptv, "track", long_clip, out, "-y", "--key", "0:254,218,28,88", "--key",
                 "999:254,218,28,88"],
    }
    load_before = os.getloadavg()[0]
    times = {name: [] for name in commands}
    for _ in range(runs):
        for name, command in commands.items():
            times[name].append(run(command))
    bare = subprocess.run(
        [os.path.join(bins, "bench_track"), "--benchmark_filter=Bare_street720/0",
         "--benchmark_repetitions=" + str(runs), "--benchmark_format=csv"],
        check=True, capture_output=True, text=True).stdout.splitlines()
    rows = [row for row in csv.reader(bare) if row and row[0].startswith("Bare_street720/0/")]
    bare_fps = [float(row[-1]) for row in rows if row[0].endswith("real_time")]
    load_after = os.getloadavg()[0]
    print(f"vlptv track, the whole command, median (range) of {runs} runs, "
          f"load average {load_before:.1f} before, {load_after:.1f} after, "
          f"{os.cpu_count()} cores:")
    report("street clip 1280x720, 241 frames, keyframes every 60", 241, times["street"])
    if bare_fps:
        print(f"  reference, bare CSRT through the same frames on one thread: "
              f"{spread(bare_fps)} frames/s")
    report(f"--faces, two people at 1280x720, {people_frames} frames", people_frames,
           times["faces"])
    report("street clip 768x576 looped, 1,000 frames, keyframes at 0 and 999", 1000,
           times["long"])


main()
