"""What the bench scripts share: the real footage their clips are made from, and one program's
run measured from outside (wall time, and from wait4 the CPU time of every thread and child and
the peak resident memory)."""
import os
import subprocess
import sys
import time
from typing import NamedTuple

# OpenCV's sample of people walking in a street, 768x576, 795 frames (Debian's opencv-doc).
FOOTAGE = "/usr/share/doc/opencv-doc/examples/data/vtest.avi"


def footage():
    """The footage's path; ends the script with how to install it when it is missing."""
    if not os.path.exists(FOOTAGE):
        sys.exit(f"{FOOTAGE} is missing: apt-get install opencv-doc")
    return FOOTAGE


class Usage(NamedTuple):
    wall: float  # seconds
    cpu: float  # user + system seconds
    user: float  # user seconds
    peak: float  # maximum resident set, MiB


def measure(args):
    """Runs args to the end, its output discarded; a failed run ends the script."""
    start = time.perf_counter()
    child = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"failed: {' '.join(args)}")
    return Usage(wall, usage.ru_utime + usage.ru_stime, usage.ru_utime, usage.ru_maxrss / 1024)
