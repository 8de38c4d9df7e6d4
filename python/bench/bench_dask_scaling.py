"""Speed-up of segment-parallel quality control with 1, 2, 4 and 8 Dask worker processes.

Builds a two-minute 1080p clip from the imageio cockatoo clip (looped, scaled, H.264 with
two-second closed groups of pictures) unless one is given, runs the whole-file reference once
(the library's threads on every processor) and then the cluster runs, each worker process with
one library thread and one decoding thread (so that N workers use N processors), checks every
merged table against the reference bit for bit and prints times and speed-ups.

    PYTHONPATH=build/release/python /usr/bin/python3 python/bench/bench_dask_scaling.py [--clip FILE]
        [--workers 1,2,4,8] [--segment-seconds 5]
"""

from __future__ import annotations

import argparse
import os
import subprocess
import sys
import time

import numpy as np

from kxvideo import segments

COCKATOO = "/usr/lib/python3/dist-packages/imageio/resources/images/cockatoo.mp4"


def build_clip(path: str) -> None:
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-stream_loop", "-1", "-i", COCKATOO, "-t", "120",
                    "-vf", "scale=1920:1080,fps=25", "-c:v", "libx264", "-preset", "veryfast", "-g", "50",
                    "-bf", "2", "-flags", "+cgop", "-pix_fmt", "yuv422p", "-y", path], check=True)


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--clip", default="/tmp/kxvideo-2min-1080p.mp4")
    ap.add_argument("--workers", default="1,2,4,8")
    ap.add_argument("--segment-seconds", type=float, default=5.0)
    args = ap.parse_args()
    from distributed import Client, LocalCluster

    import kxvideo.dask

    if not os.path.exists(args.clip):
        build_clip(args.clip)
    info = segments.probe(args.clip)
    print(f"{args.clip}: {info.width}x{info.height}, {info.frames} frames at {info.rate} fps")
    t0 = time.perf_counter()
    whole = segments.qc_file(args.clip)
    t_whole = time.perf_counter() - t0
    print(f"whole-file run, one process: {t_whole:.1f} s")
    one = None
    for n in (int(w) for w in args.workers.split(",")):
        with LocalCluster(n_workers=n, threads_per_worker=1, processes=True, dashboard_address=None,
                          silence_logs=50) as cluster, Client(cluster) as client:
            t0 = time.perf_counter()
            table = kxvideo.dask.qc_files([args.clip], args.segment_seconds, client, threads=1)[args.clip]
            t = time.perf_counter() - t0
        differ = [f"{g}.{f}" for g in whole.dtype.names for f in (whole[g].dtype.names or [])
                  if not np.array_equal(table[g][f], whole[g][f], equal_nan=whole[g][f].dtype.kind == "f")]
        same = "bit for bit" if not differ else "NO: " + ", ".join(differ[:5])
        one = one or (t if n == 1 else None)
        versus_one = f", {one / t:5.2f} x over one worker ({one / t / n:4.2f} of linear)" if one else ""
        print(f"{n} worker(s): {t:6.1f} s  {t_whole / t:5.2f} x over the whole-file run{versus_one}; "
              f"records equal: {same}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
