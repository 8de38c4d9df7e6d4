"""Segment-parallel quality control of media files: pieces analysed apart, merged into the
records of one whole-file run.

A segment worker decodes its frames through ffmpeg (seeking to the segment, so no worker decodes
the file from the start) and runs them through a :class:`kxvideo.Sequence` after ``WARMUP_FRAMES``
frames before the segment start, which fill every window of the sequence interface (flash,
frozen, scene-change and displacement windows of 30 frames, the 12-frame cadence ring). The merge
joins the parts and rebuilds, in frame order, what reaches back further than any window: the run
lengths of the frozen, scene-change and displacement checks, the cadence mismatch count, and the
change-spike check, whose 12 held samples may lie any distance back. These are the rules of
``kxvideo qc --segment`` and ``kxvideo qc-merge``; the merged records equal the whole-file records
bit for bit.

Frames are decoded to 8-bit 4:2:2 (UYVY) by ffmpeg; ``qc_file`` gives the whole-file reference.
"""

from __future__ import annotations

import json
import shutil
import subprocess
from dataclasses import dataclass, field
from fractions import Fraction
from typing import Callable, Iterable, Iterator

import numpy as np

from ._frames import uyvy
from ._qc import Sequence, set_threads
from ._record import RECORD_DTYPE, QcRecord

#: Frames analysed before a segment's start: one restart frame and 30 window updates.
WARMUP_FRAMES = 31
_SPIKE_SAMPLES = 12  # change samples the change-spike check holds
_SPIKE_RATIO = 2.5  # its default ratio limit
_SPIKE_FLOOR = 0.002  # smallest change that is a sample, and smallest mean
_PASS, _DETECTED, _MISMATCH = 1, 2, 4


@dataclass(frozen=True)
class MediaInfo:
    path: str
    width: int
    height: int
    rate: Fraction
    frames: int


@dataclass
class Partial:
    """The records of frames [start, start + count) of one file, and what the merge needs."""

    path: str
    start: int
    count: int
    warmup: int
    records: np.ndarray = field(repr=False)  # RECORD_DTYPE, one per frame


def probe(path: str) -> MediaInfo:
    """Size, frame rate and frame count of the first video stream (ffprobe, packets counted)."""
    _need("ffprobe")
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
         "stream=width,height,r_frame_rate,nb_read_packets", "-of", "json", path],
        check=True, capture_output=True, text=True).stdout  # fmt: skip
    streams = json.loads(out).get("streams") or []
    if not streams:
        raise ValueError(f"{path}: no video stream")
    s = streams[0]
    return MediaInfo(path, int(s["width"]), int(s["height"]), Fraction(s["r_frame_rate"]), int(s["nb_read_packets"]))


def read_frames(info: MediaInfo, start: int = 0, count: int | None = None,
                threads: int | None = None) -> Iterator[np.ndarray]:
    """Frames start, start + 1, ... of the file as (H, 2W) UYVY arrays, seeking to ``start``;
    ``threads`` caps ffmpeg's decoding threads."""
    _need("ffmpeg")
    cmd = ["ffmpeg", "-v", "error", "-nostdin"]
    if threads:
        cmd += ["-threads", str(threads)]
    if start > 0:
        # Half a frame before the frame's time, so rounding of timestamps cannot skip it.
        cmd += ["-ss", f"{float((start - Fraction(1, 2)) / info.rate):.9f}"]
    cmd += ["-i", info.path, "-map", "0:v:0", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "uyvy422"]
    if count is not None:
        cmd += ["-frames:v", str(count)]
    cmd.append("-")
    size = info.width * info.height * 2
    with subprocess.Popen(cmd, stdout=subprocess.PIPE) as proc:
        assert proc.stdout is not None
        try:
            while True:
                data = proc.stdout.read(size)
                if len(data) < size:
                    break
                yield np.frombuffer(data, np.uint8).reshape(info.height, info.width * 2)
        finally:
            proc.stdout.close()
            proc.kill()


def qc_file(path: str, settings: QcRecord | None = None) -> np.ndarray:
    """Records of every frame of a file from one sequence run (the whole-file reference)."""
    info = probe(path)
    seq = Sequence(settings)
    return QcRecord.stack(seq.push(uyvy(f)) for f in read_frames(info))


def qc_segment(path: str, start: int, count: int, settings: QcRecord | None = None,
               info: MediaInfo | None = None, threads: int | None = None) -> Partial:
    """Records of frames [start, start + count) with the windows warmed up before ``start``.

    ``threads`` caps the library's threads (:func:`kxvideo.set_threads`, in effect for the whole
    process from its first analysis on) and ffmpeg's decoding threads: 1 where one process per
    processor runs segments side by side."""
    if threads:
        set_threads(threads)
    info = info or probe(path)
    warmup = min(start, WARMUP_FRAMES)
    seq = Sequence(settings)
    kept = []
    for i, f in enumerate(read_frames(info, start - warmup, warmup + count, threads)):
        r = seq.push(uyvy(f))
        if i >= warmup:
            kept.append(r)
    return Partial(path, start, len(kept), warmup, QcRecord.stack(kept))


def plan(frames: int, segment: int) -> list[tuple[int, int]]:
    """(start, count) of consecutive segments of ``segment`` frames covering ``frames``."""
    if segment < 1:
        raise ValueError("segments need at least one frame")
    return [(s, min(segment, frames - s)) for s in range(0, frames, segment)]


def merge(parts: Iterable[Partial]) -> np.ndarray:
    """Joins the parts of one file (in any order) into the whole file's per-frame records."""
    ordered = sorted(parts, key=lambda p: p.start)
    if not ordered:
        raise ValueError("nothing to merge")
    at = 0
    for p in ordered:
        if p.start != at:
            raise ValueError(f"parts do not join: a part starts at frame {p.start}, expected {at}")
        at += p.count
    table = np.concatenate([p.records for p in ordered]).astype(RECORD_DTYPE, copy=False)
    _recount(table)
    return table


def _recount(t: np.ndarray) -> None:
    """Rebuilds the fields that reach back beyond any window, as the sequence interface computes
    them (frame 0 restarts the sequence)."""
    for name in ("frozenFrame", "sceneChange", "displacement"):
        g = t[name]
        run = np.zeros(len(t), np.uint32)
        n = 0
        for i, (detected, off) in enumerate(zip(g["status"] == _DETECTED, g["disable"] != 0)):
            n = 0 if (i == 0 or off or not detected) else n + 1
            run[i] = n
        g["runLength"] = run
    cad = t["cadence"]
    mism = (cad["cadence"] == _MISMATCH) & (cad["disable"] == 0)
    mism[0] = False
    cad["mismatchCount"] = np.where(cad["disable"] == 0, np.cumsum(mism), cad["mismatchCount"])
    _replay_spikes(t)


def _replay_spikes(t: np.ndarray) -> None:
    """The change-spike check over the whole sequence: the mean of the held samples, summed
    oldest first, against each frame's change."""
    s = t["changeSpike"]
    scene = t["sceneChange"]["status"] == _DETECTED
    frozen = t["frozenFrame"]["status"] == _DETECTED
    ring: list[float] = []
    count = 0
    for i in range(1, len(t)):
        if s["disable"][i] != 0:
            continue
        v = float(s["difference"][i])
        limit = float(s["ratioLimit"][i]) if s["ratioLimit"][i] > 0 else _SPIKE_RATIO
        mean = ratio = 0.0
        spike = False
        if ring:
            total = 0.0
            for x in ring:  # in order, as the library adds (not math.fsum, not sum())
                total += x
            mean = total / len(ring)
            if len(ring) >= 3 and mean >= _SPIKE_FLOOR:
                ratio = v / mean
                spike = not scene[i] and not frozen[i] and ratio >= limit
                count += spike
        if not spike and not scene[i] and not frozen[i] and v >= _SPIKE_FLOOR:
            if len(ring) == _SPIKE_SAMPLES:
                ring.pop(0)
            ring.append(v)
        s["status"][i] = _DETECTED if spike else _PASS
        s["spikeCount"][i] = count
        s["windowMean"][i] = mean
        s["ratio"][i] = ratio
        s["windowSamples"][i] = len(ring)
        s["score"][i] = min(ratio / limit, 1.0) if ratio > 0 else 0.0


def qc_segmented(path: str, segment: int, settings: QcRecord | None = None,
                 map_fn: Callable = map) -> np.ndarray:
    """Segment-parallel quality control with any map (``map``, an executor's ``map``)."""
    info = probe(path)
    pieces = plan(info.frames, segment)
    parts = list(map_fn(lambda sc: qc_segment(path, sc[0], sc[1], settings, info), pieces))
    return merge(parts)


def _need(program: str) -> None:
    if shutil.which(program) is None:
        raise RuntimeError(f"{program} is needed to read media files (Debian package ffmpeg)")


def frames_of(text: str, rate: Fraction) -> int:
    """A frame count from "N" (frames) or "HH:MM:SS:FF" (timecode at the nominal rate, no drop-frame)."""
    parts = text.replace(";", ":").split(":")
    if len(parts) == 1:
        return int(parts[0])
    if len(parts) != 4:
        raise ValueError(f"bad position {text!r} (frames, or HH:MM:SS:FF)")
    h, m, s, f = (int(p) for p in parts)
    fps = round(float(rate))
    if not (m < 60 and s < 60 and f < fps):
        raise ValueError(f"bad timecode {text!r} at {fps} frames per second")
    return ((h * 60 + m) * 60 + s) * fps + f


def save_partial(part: Partial, path: str) -> None:
    np.savez(path, records=part.records, meta=np.array(json.dumps(
        {"path": part.path, "start": part.start, "count": part.count, "warmup": part.warmup})))


def load_partial(path: str) -> Partial:
    with np.load(path, allow_pickle=False) as z:
        meta = json.loads(str(z["meta"]))
        records = z["records"].astype(RECORD_DTYPE)
    return Partial(meta["path"], meta["start"], meta["count"], meta["warmup"], records)


def main(argv: list[str] | None = None) -> int:
    """python3 -m kxvideo.segments qc FILE [--segment START:DURATION] -o PART.npz
    python3 -m kxvideo.segments merge PART.npz ... -o REPORT.json|REPORT.npz"""
    import argparse

    ap = argparse.ArgumentParser(prog="python3 -m kxvideo.segments", description=__doc__.split("\n\n")[0])
    sub = ap.add_subparsers(dest="command", required=True)
    q = sub.add_parser("qc", help="quality control of a file or of one segment of it")
    q.add_argument("file")
    q.add_argument("--segment", help="START:DURATION in frames (250:250) or timecodes "
                   "(00:00:10:00:00:00:10:00); default: the whole file")
    q.add_argument("-o", "--output", required=True, help="partial report (.npz)")
    m = sub.add_parser("merge", help="join partial reports into the whole file's per-frame records")
    m.add_argument("parts", nargs="+")
    m.add_argument("-o", "--output", required=True, help=".json (one record per frame) or .npz")
    args = ap.parse_args(argv)
    if args.command == "qc":
        info = probe(args.file)
        start, count = 0, info.frames
        if args.segment:
            fields = args.segment.replace(";", ":").split(":")
            if len(fields) not in (2, 8):
                raise SystemExit(f"bad --segment {args.segment!r} (START:DURATION in frames, or both as HH:MM:SS:FF)")
            half = len(fields) // 2
            start = frames_of(":".join(fields[:half]), info.rate)
            count = frames_of(":".join(fields[half:]), info.rate)
        save_partial(qc_segment(args.file, start, min(count, max(info.frames - start, 0)), info=info), args.output)
        return 0
    table = merge(load_partial(p) for p in args.parts)
    if args.output.endswith(".npz"):
        np.savez(args.output, records=table)
    else:
        with open(args.output, "w", encoding="utf-8") as f:
            json.dump([QcRecord(table[i : i + 1].reshape(())).to_dict() for i in range(len(table))], f,
                      allow_nan=True)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
