#!/usr/bin/python3
"""Accuracy of `kxvideo qc` events on real footage with planted defects, beside ffmpeg's detectors.

Builds (or reuses) the corpus, runs both tools on every clip, prints the table and writes it as
JSON. With --expect, checks the table against an expectations file and exits 1 on a miss.
Exits 77 (the test suite's "skipped") when ffmpeg is not installed.
"""

import argparse
import os
import shutil
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import build  # noqa: E402
import corpus  # noqa: E402
import score  # noqa: E402
import verify  # noqa: E402

SKIP = 77


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--set", default="full", choices=sorted(corpus.SETS), help="which clips (default full)")
    ap.add_argument("--kxvideo", default="build/release/tools/kxvideo/kxvideo", help="the tool to judge")
    ap.add_argument("--out", default="build/accuracy", help="cache folder for the corpus and the runs")
    ap.add_argument("-j", "--jobs", type=int, default=len(os.sched_getaffinity(0)))
    ap.add_argument("--rules", default="auto",
                    help="kxvideo --rules value; auto: broadcast when the tool has --rules; none: omit")
    ap.add_argument("--input", default="y4m", choices=["y4m", "container"],
                    help="feed kxvideo YUV4MPEG2 decoded by ffmpeg (default), or the file itself")
    ap.add_argument("--json", help="write the table here (default OUT/SET.json)")
    ap.add_argument("--details", action="store_true", help="list misses and false alarms per clip")
    ap.add_argument("--expect", help="expectations file: exit 1 when the table misses it")
    a = ap.parse_args()

    for prog in ("ffmpeg", "ffprobe"):
        if not shutil.which(prog):
            print(f"accuracy: skipped: {prog} is not installed", file=sys.stderr)
            return SKIP
    for path in build.source_files(corpus.SETS[a.set]):
        if not os.path.exists(path):
            print(f"accuracy: skipped: the footage {path} is not installed (make deps)", file=sys.stderr)
            return SKIP
    if not os.access(a.kxvideo, os.X_OK):
        print(f"accuracy: no kxvideo binary at {a.kxvideo}", file=sys.stderr)
        return 1
    rules = {"auto": "auto", "none": None}.get(a.rules, a.rules)
    tool = score.Tool(a.kxvideo, rules, a.input)
    corpus_dir = os.path.join(a.out, "corpus")
    manifest = build.build(corpus.SETS[a.set], corpus_dir, a.jobs)
    if manifest["failed"]:  # a busy machine can lose an encoder; the rest is cached, try once more
        print(f"  corpus: retrying {len(manifest['failed'])} clips one at a time", file=sys.stderr)
        manifest = build.build(corpus.SETS[a.set], corpus_dir, 1)
    verify.verify(manifest, corpus_dir, a.jobs)
    doubts = verify.doubts(manifest)
    for d in doubts:
        print("  ground truth: " + d, file=sys.stderr)
    table = score.score(manifest, corpus_dir, os.path.join(a.out, "runs"), tool, a.jobs)
    table["groundTruthDoubts"] = doubts
    table["manifest"] = manifest
    if a.details:
        score.print_details(table)
    score.print_table(table)
    path = a.json or os.path.join(a.out, a.set + ".json")
    with open(path, "w") as f:
        import json

        json.dump(table, f, indent=1)
    print(f"table written to {path}")
    if a.expect:
        failures = score.check_expectations(table, a.expect)
        if failures:
            return 1
        print(f"expectations of {a.expect} met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
