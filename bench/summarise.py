#!/usr/bin/env python3
"""Turns the suite's JSON output (--benchmark_out=FILE --benchmark_out_format=json) into a
Markdown table of medians and the goal ratios of bench/RESULTS.md."""
import json
import sys

def main(path):
    with open(path) as f:
        run = json.load(f)
    medians = {}
    for b in run["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b["real_time"] * {"us": 1, "ms": 1000, "ns": 1e-3}[b["time_unit"]]
    names = sorted({n.split("/", 1)[0] for n in medians})
    frames = []
    for n in medians:
        parts = n.split("/", 1)
        if len(parts) > 1 and parts[1] not in frames:
            frames.append(parts[1])
    print("| frame | " + " | ".join(n[3:] for n in names) + " |")
    print("|---" * (len(names) + 1) + "|")
    for fr in frames:
        cells = []
        for n in names:
            t = medians.get(f"{n}/{fr}")
            cells.append("" if t is None else f"{t:,.1f}")
        print(f"| {fr} | " + " | ".join(cells) + " |")
    print("\n(medians of real time, microseconds)\n")

    def m(name):
        return medians.get(name)

    def ratio(a, b):
        return None if m(a) is None or m(b) is None else m(a) / m(b)

    s = "1920x1080/spots"
    goals = [
        ("AnalyseFrame / Memcpy, 1920x1080 spots", ratio(f"BM_AnalyseFrame/{s}", f"BM_Memcpy/{s}"), "<= 1.0"),
        ("AnalyseFrame / ReadBytes, 1920x1080 spots", ratio(f"BM_AnalyseFrame/{s}", f"BM_ReadBytes/{s}"), "<= 1.5"),
        ("LiteralAnalysis / AnalyseFrame, 1920x1080 spots", ratio(f"BM_LiteralAnalysis/{s}", f"BM_AnalyseFrame/{s}"), ">= 40"),
        ("OpenCvComponents / AnalyseFrame, 1920x1080 spots", ratio(f"BM_OpenCvComponents/{s}", f"BM_AnalyseFrame/{s}"), ">= 100"),
    ]
    for size in ("640x480", "1920x1080"):
        goals.append((f"AnalyseFrame / LiteralAnalysis, {size} half",
                      ratio(f"BM_AnalyseFrame/{size}/half", f"BM_LiteralAnalysis/{size}/half"), "<= 0.2"))
    goals.append(("AnalyseFrame / OpenCvComponents, 1920x1080 half",
                  ratio("BM_AnalyseFrame/1920x1080/half", "BM_OpenCvComponents/1920x1080/half"), "<= 0.25"))
    goals.append(("AnalyseFrame / Memcpy, 1920x1080 white",
                  ratio("BM_AnalyseFrame/1920x1080/white", "BM_Memcpy/1920x1080/white"), "<= 7"))
    goals.append(("AnalyseRecords / AnalyseCentres, 1920x1080 spots",
                  ratio(f"BM_AnalyseRecords/{s}", f"BM_AnalyseCentres/{s}"), "<= 1.5"))
    goals.append(("PaintAllMap / Memcpy spots, 1920x1080",
                  ratio("BM_PaintAllMap/1920x1080", f"BM_Memcpy/{s}"), "<= 2"))
    print("| goal | ratio | wanted |")
    print("|---|---|---|")
    for name, r, want in goals:
        print(f"| {name} | {'not run' if r is None else f'{r:.2f}'} | {want} |")

if __name__ == "__main__":
    main(sys.argv[1])
