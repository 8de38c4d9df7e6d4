"""The Google Benchmark programs of two builds side by side: every benchmark both programs hold is
run alone in one build and then in the other, the order flipping each round, so that each pair
sees the same machine; the table gives both medians and the median of the pair-by-pair ratios.

One-core benchmarks are pinned to one core and judged on CPU time; those timed in real time
(the worker pool, `workers:0`) are pinned to a core set, which also sizes the pool, and judged on
real time. `readPass` and `BM_ReadPass8` are the same code in any two builds: their ratio is the
noise floor of the run.

usage: /usr/bin/python3 bench/compare/builds.py BEFORE_DIR AFTER_DIR [--programs bench_qc ...]
       [--rounds 5] [--core 13] [--cores 12,13,14] [--min-time 1] [--filter REGEX] [--limit 1.03]
BEFORE_DIR and AFTER_DIR hold the programs (build/bench/bench of each worktree).
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile


def names(program, pattern):
    out = subprocess.run([program, "--benchmark_list_tests"], check=True, capture_output=True, text=True)
    return [n for n in out.stdout.split() if re.search(pattern, n)]


def pooled(name):
    # Wall-clock cases of more than one thread: the pool scans and the all-core frame analysis.
    return "real_time" in name and "workers:1" not in name


def run_one(program, name, cpus, min_time, out):
    subprocess.run(["taskset", "-c", cpus, program, f"--benchmark_filter=^{re.escape(name)}$",
                    f"--benchmark_min_time={min_time}", "--benchmark_min_warmup_time=0.2",
                    f"--benchmark_out={out}", "--benchmark_out_format=json"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as f:
        b = json.load(f)["benchmarks"][0]
    return b["real_time" if pooled(name) else "cpu_time"], b["time_unit"]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("before")
    ap.add_argument("after")
    ap.add_argument("--programs", nargs="+", default=["bench_qc", "bench_qc_scan", "bench_metrics"])
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--core", default="13", help="the core of one-thread benchmarks")
    ap.add_argument("--cores", default="12,13,14", help="the core set of pooled benchmarks")
    ap.add_argument("--min-time", default="1")
    ap.add_argument("--filter", default="")
    ap.add_argument("--limit", type=float, default=1.03, help="after/before ratio flagged above")
    a = ap.parse_args()

    cases, only = [], []
    for p in a.programs:
        both = [os.path.join(d, p) for d in (a.before, a.after)]
        listed = [names(x, a.filter) if os.access(x, os.X_OK) else [] for x in both]
        cases += [(p, n) for n in listed[0] if n in listed[1]]
        only += [(p, n, "before") for n in listed[0] if n not in listed[1]]
        only += [(p, n, "after") for n in listed[1] if n not in listed[0]]

    times = {c: {"before": [], "after": []} for c in cases}
    units = {}
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "run.json")
        for r in range(a.rounds):
            with open("/proc/loadavg") as f:
                print(f"round {r + 1}: load {' '.join(f.read().split()[:3])}", file=sys.stderr, flush=True)
            order = ("before", "after") if r % 2 == 0 else ("after", "before")
            for p, n in cases:
                cpus = a.cores if pooled(n) else a.core
                for side in order:
                    d = a.before if side == "before" else a.after
                    t, units[(p, n)] = run_one(os.path.join(d, p), n, cpus, a.min_time, out)
                    times[(p, n)][side].append(t)

    print("| program | benchmark | clock | before | after | after/before | pair range |")
    print("|---|---|---|---:|---:|---:|---|")
    for c in cases:
        b, t = times[c]["before"], times[c]["after"]
        ratios = sorted(y / x for x, y in zip(b, t))
        r = statistics.median(ratios)
        u = units[c]
        flag = " (over)" if r > a.limit else ""
        print(f"| {c[0]} | {c[1]} | {'real' if pooled(c[1]) else 'cpu'} | {statistics.median(b):.4g} {u} "
              f"| {statistics.median(t):.4g} {u} | {r:.3f}{flag} | {ratios[0]:.3f}-{ratios[-1]:.3f} |")
    for p, n, side in only:
        print(f"only in the {side} build: {p} {n}")


if __name__ == "__main__":
    main()
