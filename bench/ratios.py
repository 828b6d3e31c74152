#!/usr/bin/env python3
"""Turns a bench_proc JSON report into the README's table: each case's time and its ratio to
the references of the same region size measured in the same run (a memcpy of the region, and
OpenCV's 7 x 7 box blur on it); then the whole-frame colour conversions, which have no region."""
import json
import sys

report = json.load(open(sys.argv[1]))
times = {}
for b in report["benchmarks"]:
    if b.get("aggregate_name", "median") == "median":
        times[b["run_name"]] = b["real_time"] / 1000.0  # microseconds

def refs(name):
    size = "864x576" if "864x576" in name else "300"
    return times[f"BM_Ref_Memcpy_{size}"], times[f"BM_Ref_CvBlur_{size}"], size

print("| case | time (µs) | × memcpy of region | × cv::blur 7×7 of region | region |")
print("|---|---:|---:|---:|---|")
for name, t in times.items():
    if name.startswith("BM_Ref_") or name.startswith("BM_HostConversion"):
        continue
    memcpy, cvblur, size = refs(name)
    size = "300×300" if size == "300" else "864×576"
    print(f"| {name[3:]} | {t:.1f} | {t / memcpy:.2f} | {t / cvblur:.2f} | {size} |")
print()
for name in (n for n in times if n.startswith("BM_HostConversion")):
    print(f"- {name[3:]}: {times[name]:.1f} µs per frame")
print()
for name in sorted(n for n in times if n.startswith("BM_Ref_")):
    print(f"- {name[3:]}: {times[name]:.1f} µs")
