"""Segment-parallel quality control on a Dask ``distributed`` cluster.

One task per segment and file (:func:`kxvideo.segments.qc_segment`) and one merge task per file;
failed tasks are retried by Dask (``retries``). The same code runs on one machine and on many::

    from distributed import Client, LocalCluster
    client = Client(LocalCluster(n_workers=8, threads_per_worker=1))   # this machine
    client = Client("tcp://scheduler-host:8786")                       # a cluster: its scheduler
    tables = kxvideo.dask.qc_files(["/archive/a.mxf", "/archive/b.mov"], segment_seconds=10, client=client)

On a cluster, start ``dask scheduler`` on one host and ``dask worker tcp://scheduler-host:8786
--nworkers N --nthreads 1`` on each machine; every worker needs this package, ffmpeg, and the
files at the same paths (a shared file system). Each result is the per-frame record table of one
file (RECORD_DTYPE), equal to :func:`kxvideo.segments.qc_file` of it.
"""

from __future__ import annotations

import uuid
from typing import Iterable

import numpy as np

from ._record import QcRecord
from .segments import merge, plan, probe, qc_segment


def submit_file(client, path: str, segment_seconds: float = 10.0, settings: QcRecord | None = None,
                retries: int = 2, threads: int | None = 1):
    """Submits the segments and the merge of one file; returns the merge's future. ``threads``
    caps the library's and ffmpeg's threads in each task (1: one task per processor, as
    ``--nthreads 1`` workers run them; None: every processor)."""
    info = probe(path)
    segment = max(1, round(segment_seconds * float(info.rate)))
    tag = uuid.uuid4().hex[:12]
    parts = [
        client.submit(qc_segment, path, start, count, settings, info, threads, key=f"kxvideo-qc-{tag}-{start}",
                      retries=retries, pure=False)
        for start, count in plan(info.frames, segment)
    ]
    return client.submit(merge, parts, key=f"kxvideo-merge-{tag}", retries=retries, pure=False)


def qc_files(paths: Iterable[str], segment_seconds: float = 10.0, client=None, settings: QcRecord | None = None,
             retries: int = 2, threads: int | None = 1) -> dict[str, np.ndarray]:
    """Quality control of several files, split into segments of ``segment_seconds``, on the
    cluster of ``client`` (default: the current client). Returns {path: per-frame records}."""
    if client is None:
        from distributed import get_client

        client = get_client()
    futures = {path: submit_file(client, path, segment_seconds, settings, retries, threads) for path in paths}
    return {path: future.result() for path, future in futures.items()}
