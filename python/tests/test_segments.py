"""Segment-parallel quality control: merged segments give the whole-file records, frame for frame."""

from __future__ import annotations

import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest

import kxvideo
from kxvideo import segments

CLIP = Path("/usr/lib/python3/dist-packages/imageio/resources/images/cockatoo.mp4")
RATE = 25
FRAMES = 85

pytestmark = pytest.mark.skipif(shutil.which("ffmpeg") is None or not CLIP.exists(),
                                reason="needs ffmpeg and the imageio clips (python3-imageio)")


def planted_frames() -> list[np.ndarray]:
    """Real footage (the cockatoo clip at 320x180) with defects planted across the borders of
    one-second (25-frame) segments: black frames at 24-26, a frozen run over the borders 50 and
    75 that is longer than a warm-up (frames 38-76 repeat frame 37), a flash burst from 78."""
    out = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", str(CLIP), "-frames:v", str(FRAMES), "-vf",
                          "scale=320:180", "-f", "rawvideo", "-pix_fmt", "uyvy422", "-"],
                         check=True, capture_output=True).stdout
    frames = [f.copy() for f in np.frombuffer(out, np.uint8).reshape(-1, 180, 640)]
    black = np.tile(np.array([128, 16], np.uint8), (180, 320))
    for i in range(24, 27):
        frames[i] = black
    for i in range(38, 77):
        frames[i] = frames[37]
    white = np.tile(np.array([128, 235], np.uint8), (180, 320))
    for i in range(78, 85, 2):
        frames[i] = white
    return frames


@pytest.fixture(scope="module", params=["ffv1.mkv", "x264.mp4"])
def clip(request, tmp_path_factory) -> str:
    path = tmp_path_factory.mktemp("clips") / request.param
    codec = ["-c:v", "ffv1"] if request.param.startswith("ffv1") else \
        ["-c:v", "libx264", "-preset", "veryfast", "-g", "12", "-bf", "2", "-pix_fmt", "yuv422p"]
    frames = planted_frames()
    proc = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-f", "rawvideo", "-pix_fmt", "uyvy422", "-s",
                           "320x180", "-r", str(RATE), "-i", "-", *codec, "-y", str(path)],
                          input=b"".join(f.tobytes() for f in frames), capture_output=True)
    if proc.returncode != 0:
        pytest.skip(f"ffmpeg cannot encode {request.param}: {proc.stderr.decode()[-200:]}")
    return str(path)


@pytest.fixture(scope="module")
def whole(clip) -> np.ndarray:
    return segments.qc_file(clip)


def assert_same_records(got: np.ndarray, expect: np.ndarray) -> None:
    """Bit for bit, field by field (NaN equals NaN), naming the first frames that differ."""
    assert len(got) == len(expect)
    for group in expect.dtype.names:
        e, g = expect[group], got[group]
        for field in (e.dtype.names or [None]):
            ev, gv = (e, g) if field is None else (e[field], g[field])
            same = (ev == gv) | (np.isnan(ev) & np.isnan(gv)) if ev.dtype.kind == "f" else ev == gv
            bad = np.flatnonzero(~same.reshape(len(ev), -1).all(axis=1))
            assert bad.size == 0, f"{group}.{field} differs at frames {bad[:10]}"


def test_whole_file_run_sees_the_planted_defects(clip, whole):
    if not clip.endswith(".mkv"):
        pytest.skip("the lossy encode blurs the planted repeats; the lossless clip shows them")
    assert [whole["blackFrame"]["status"][i] for i in (23, 24, 26, 27)] == [1, 2, 2, 1]
    assert whole["frozenFrame"]["runLength"][76] == 39 and whole["frozenFrame"]["status"][77] != 2
    assert whole["flash"]["lumaFlashVerdict"][84] == 2


@pytest.mark.parametrize("segment", [25, 40])
def test_merged_segments_equal_the_whole_file(clip, whole, segment):
    merged = segments.qc_segmented(clip, segment)
    assert_same_records(merged, whole)


def lossless_only(clip: str) -> None:
    if not clip.endswith(".mkv"):
        pytest.skip("the merge does not depend on the codec; the lossless clip covers it")


def test_runs_longer_than_the_warm_up_are_recounted(clip):
    """The frozen run over the border at 75 starts before the part's warm-up: only the merge can
    count it, also with the change-spike check switched off."""
    lossless_only(clip)
    settings = kxvideo.QcRecord()
    settings.changeSpike.disable = 1
    info = segments.probe(clip)
    part = segments.qc_segment(clip, 75, 10, settings, info)
    assert part.warmup == segments.WARMUP_FRAMES
    assert_same_records(segments.qc_segmented(clip, 25, settings), segments.qc_file(clip, settings))


def test_segments_merge_in_any_order_and_must_join(clip, whole):
    lossless_only(clip)
    info = segments.probe(clip)
    parts = [segments.qc_segment(clip, s, c, info=info) for s, c in segments.plan(info.frames, 30)]
    assert_same_records(segments.merge(reversed(parts)), whole)
    with pytest.raises(ValueError, match="do not join"):
        segments.merge(parts[:1] + parts[2:])


def test_frames_read_after_a_seek_equal_the_frames_of_a_full_read(clip):
    info = segments.probe(clip)
    assert info.frames == FRAMES and info.rate == RATE
    full = list(segments.read_frames(info))
    for start in (1, 37, 79):
        part = list(segments.read_frames(info, start, 5))
        assert all(np.array_equal(a, b) for a, b in zip(part, full[start:start + 5])), start


def test_dask_cluster_gives_the_whole_file_records(tmp_path):
    """Several files, split into one-second segments, on a local cluster of worker processes."""
    distributed = pytest.importorskip("distributed")
    import kxvideo.dask

    frames = planted_frames()
    paths = []
    for i, codec in enumerate((["-c:v", "ffv1"], ["-c:v", "ffv1", "-vf", "hflip"])):
        path = tmp_path / f"clip{i}.mkv"
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-f", "rawvideo", "-pix_fmt", "uyvy422", "-s", "320x180",
                        "-r", str(RATE), "-i", "-", *codec, "-y", str(path)],
                       input=b"".join(f.tobytes() for f in frames), check=True)
        paths.append(str(path))
    settings = kxvideo.QcRecord()
    settings.samplingPercent = 50
    with distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=50) as cluster, distributed.Client(cluster) as client:
        tables = kxvideo.dask.qc_files(paths, segment_seconds=1.0, client=client, settings=settings)
    for path in paths:
        assert_same_records(tables[path], segments.qc_file(path, settings))


def test_command_line_segments_and_merge(clip, whole, tmp_path):
    lossless_only(clip)
    parts = []
    for segment in ("0:30", "30:30", "00:00:02:10:00:00:01:00"):  # frames 0-29, 30-59, 60-84 (25 fps)
        out = tmp_path / f"part{len(parts)}.npz"
        assert segments.main(["qc", clip, "--segment", segment, "-o", str(out)]) == 0
        parts.append(str(out))
    report = tmp_path / "report.npz"
    assert segments.main(["merge", *parts, "-o", str(report)]) == 0
    with np.load(report) as z:
        assert_same_records(z["records"].astype(kxvideo.RECORD_DTYPE), whole)
    as_json = tmp_path / "report.json"
    segments.main(["merge", *parts, "-o", str(as_json)])
    import json

    frames = json.loads(as_json.read_text())
    assert len(frames) == FRAMES and frames[25]["blackFrame"]["status"] == 2
    with pytest.raises(SystemExit, match="bad --segment"):
        segments.main(["qc", clip, "--segment", "0:00:01:00", "-o", str(tmp_path / "x.npz")])
