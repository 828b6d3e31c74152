#!/usr/bin/env python3
"""Turns bench_proc JSON reports into the README's table: each case's time, wall clock and CPU,
and its ratio to the references of the same region size measured in the same run (a memcpy of
the region, and OpenCV's 7 x 7 box blur on it); then the whole-frame colour conversions, which
have no region.

    ratios.py REPORT.json [REPORT.json ...]

Each report is one run of bench_proc with repetitions (best interleaved at random, so that a
change of load on a shared machine falls on the cases and their references alike); its medians
are used. Ratios are of CPU
time, which does not count the time the process waited for a core on a loaded machine; wall
time is shown beside it. With several reports (runs), every figure is the range over the runs,
low-high."""
import json
import sys


def medians(path):
    """{case: (wall µs, CPU µs)} of one report, from its medians, in the order the cases are
    declared (repetitions interleaved at random report them in another)."""
    units = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
    with open(path) as f:
        report = json.load(f)
    rows = [b for b in report["benchmarks"] if b.get("aggregate_name", "median") == "median"]
    rows.sort(key=lambda b: (b.get("family_index", 0), b.get("per_family_instance_index", 0)))
    times = {}
    for b in rows:
        scale = units[b.get("time_unit", "ns")]
        times[b["run_name"]] = (b["real_time"] * scale, b["cpu_time"] * scale)
    return times


def span(values, digits):
    low, high = min(values), max(values)
    text = f"{low:.{digits}f}"
    return text if f"{high:.{digits}f}" == text else f"{text}-{high:.{digits}f}"


def refs(name):
    size = "864x576" if "864x576" in name else "300"
    return f"BM_Ref_Memcpy_{size}", f"BM_Ref_CvBlur_{size}", "300×300" if size == "300" else "864×576"


runs = [medians(path) for path in sys.argv[1:]]
if not runs:
    sys.exit(__doc__)
names = list(runs[0])
wall = {n: [r[n][0] for r in runs] for n in names}
cpu = {n: [r[n][1] for r in runs] for n in names}

print(f"{len(runs)} run(s); ratios of CPU time, each run's case against that run's references")
print()
print("| case | wall (µs) | CPU (µs) | × memcpy of region | × cv::blur 7×7 of region | region |")
print("|---|---:|---:|---:|---:|---|")
for name in names:
    if name.startswith("BM_Ref_") or name.startswith("BM_HostConversion"):
        continue
    memcpy, cvblur, size = refs(name)
    to_memcpy = [r[name][1] / r[memcpy][1] for r in runs]
    to_cvblur = [r[name][1] / r[cvblur][1] for r in runs]
    print(f"| {name[3:]} | {span(wall[name], 1)} | {span(cpu[name], 1)} | "
          f"{span(to_memcpy, 2)} | {span(to_cvblur, 2)} | {size} |")
print()
for name in (n for n in names if n.startswith("BM_HostConversion")):
    print(f"- {name[3:]}: {span(cpu[name], 1)} µs CPU per frame (wall {span(wall[name], 1)})")
print()
for name in sorted(n for n in names if n.startswith("BM_Ref_")):
    print(f"- {name[3:]}: {span(cpu[name], 1)} µs CPU (wall {span(wall[name], 1)})")
