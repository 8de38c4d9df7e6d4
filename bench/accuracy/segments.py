"""Segment-parallel QC on the accuracy corpus: for every clip, parts of `kxvideo qc --segment`
with borders every second and on the first and last frame of every planted defect, merged with
`kxvideo qc-merge`, against one whole-file run.

    /usr/bin/python3 bench/accuracy/segments.py [--set slice|full] [--rules strict,broadcast] [-j 4]

Prints per clip and rule set whether the per-frame records, the file events and the summary are
equal, and whether the events are; exit status 1 when the records of any clip differ. The corpus
is the one accuracy.py builds (build/accuracy/corpus by default).
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpus  # noqa: E402


def tool(*argv: str) -> None:
    proc = subprocess.run(argv, capture_output=True, text=True)
    if proc.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)}: exit {proc.returncode}: {proc.stderr.strip()}")


def borders(entry: dict) -> list[int]:
    """Part starts: every second, and the first frame and the frame after every planted range."""
    fps = round(entry["rate"][0] / entry["rate"][1])
    cuts = set(range(0, entry["frames"], fps))
    for p in entry["planted"]:
        cuts.update({p["first"], p["last"] + 1})
    return sorted(c for c in cuts if 0 <= c < entry["frames"])


def run(kx: str, path: str, rules: str, tmp: str, jobs: int, entry: dict) -> tuple[bool, bool]:
    whole = os.path.join(tmp, "whole.json")
    tool(kx, "qc", path, "--rules", rules, "--json", "-o", whole)
    starts = borders(entry)
    ends = starts[1:] + [entry["frames"]]

    def part(i: int) -> str:
        out = os.path.join(tmp, f"part{i:05d}.json")
        # The last part runs to the end of the file (its duration reaches past it).
        count = ends[i] - starts[i] if i + 1 < len(starts) else entry["frames"] + 1 - starts[i]
        tool(kx, "qc", path, "--rules", rules, "--threads", "1", "--segment", f"{starts[i]}:{count}", "-o", out)
        return out

    with ThreadPoolExecutor(jobs) as pool:
        parts = list(pool.map(part, range(len(starts))))
    merged = os.path.join(tmp, "merged.json")
    tool(kx, "qc-merge", *parts, "-o", merged)
    a, b = (json.load(open(p)) for p in (whole, merged))
    records = a["frames"] == b["frames"] and a["fileEvents"] == b["fileEvents"] and a["stream"] == b["stream"]
    return records, a["events"] == b["events"] and a["summary"] == b["summary"]


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--set", default="slice", choices=sorted(corpus.SETS))
    ap.add_argument("--kxvideo", default="build/release/tools/kxvideo/kxvideo")
    ap.add_argument("--out", default="build/accuracy")
    ap.add_argument("--rules", default="strict,broadcast")
    ap.add_argument("-j", "--jobs", type=int, default=4)
    args = ap.parse_args()
    manifest = json.load(open(os.path.join(args.out, "corpus", "manifest.json")))
    wanted = {c["id"] for c in corpus.SETS[args.set]}
    bad = 0
    print(f"{'clip':44} {'rules':9} {'parts':>5}  records  events")
    for entry in manifest["clips"]:
        if entry["id"] not in wanted:
            continue
        path = os.path.join(args.out, "corpus", entry["file"])
        for rules in args.rules.split(","):
            with tempfile.TemporaryDirectory() as tmp:
                records, events = run(args.kxvideo, path, rules, tmp, args.jobs, entry)
            bad += not records
            print(f"{entry['id']:44} {rules:9} {len(borders(entry)):5d}  {'equal' if records else 'DIFFER':7}  "
                  f"{'equal' if events else 'differ'}", flush=True)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
