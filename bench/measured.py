"""What the bench scripts share: the real footage their clips are made from, and one program's
run measured from outside (wall time, and from wait4 the CPU time of every thread and child and
the peak resident memory)."""
import ast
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


def render_bench_helpers(names, into):
    """The named functions of render_vs_ffmpeg.py (which runs its cases when imported), defined
    in the globals into, where they find the calling script's own path, vlptv and footage."""
    source_file = os.path.join(os.path.dirname(os.path.abspath(__file__)), "render_vs_ffmpeg.py")
    with open(source_file) as f:
        tree = ast.parse(f.read(), source_file)
    found = [node for node in tree.body
             if isinstance(node, ast.FunctionDef) and node.name in names]
    missing = set(names) - {node.name for node in found}
    if missing:
        sys.exit(f"{source_file} no longer defines {', '.join(sorted(missing))}")
    exec(compile(ast.Module(body=found, type_ignores=[]), source_file, "exec"), into)


def rounds(commands, runs):
    """Each of commands (name: a function giving one run's figures) run runs times, in turn,
    the order rotated each round; the figures by name, and the load average before and after."""
    load_before = os.getloadavg()
    names = list(commands)
    results = {name: [] for name in names}
    for round_ in range(runs):
        for k in range(len(names)):
            name = names[(k + round_) % len(names)]
            results[name].append(commands[name]())
    return results, load_before, os.getloadavg()
