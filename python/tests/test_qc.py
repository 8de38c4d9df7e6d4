"""Quality control through the bindings gives the C library's records for the same buffers."""

from __future__ import annotations

import ctypes
import struct
import threading

import numpy as np
import pytest

import kxvideo
from conftest import c_qc, photo, ptr, rgb_to_uyvy


def rec(raw: bytes) -> kxvideo.QcRecord:
    """A record over bytes the C library wrote (compared field by field: padding is not data)."""
    return kxvideo.QcRecord(np.frombuffer(raw, kxvideo.RECORD_DTYPE).reshape(()).copy())


def uyvy_to_v210(uyvy: np.ndarray) -> np.ndarray:
    """Packs 8-bit Cb Y Cr Y rows into v210 (10-bit values x 4), six pixels in four words."""
    h, n = uyvy.shape
    w = n // 2
    assert w % 6 == 0
    cb = uyvy[:, 0::4].astype(np.uint32) * 4
    y = uyvy[:, 1::2].astype(np.uint32) * 4
    cr = uyvy[:, 2::4].astype(np.uint32) * 4
    g = w // 6
    words = np.zeros((h, g, 4), np.uint32)
    Y = y.reshape(h, g, 6)
    Cb = cb.reshape(h, g, 3)
    Cr = cr.reshape(h, g, 3)
    words[..., 0] = Cb[..., 0] | Y[..., 0] << 10 | Cr[..., 0] << 20
    words[..., 1] = Y[..., 1] | Cb[..., 1] << 10 | Y[..., 2] << 20
    words[..., 2] = Cr[..., 1] | Y[..., 3] << 10 | Cb[..., 2] << 20
    words[..., 3] = Y[..., 4] | Cr[..., 2] << 10 | Y[..., 5] << 20
    return words.reshape(h, g * 4)


def uyvy_to_yuy2(uyvy: np.ndarray) -> np.ndarray:
    out = np.empty_like(uyvy)
    out[:, 0::2], out[:, 1::2] = uyvy[:, 1::2], uyvy[:, 0::2]
    return out


def uyvy_planes(uyvy: np.ndarray) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    return (np.ascontiguousarray(uyvy[:, 1::2]), np.ascontiguousarray(uyvy[:, 0::4]),
            np.ascontiguousarray(uyvy[:, 2::4]))


@pytest.fixture(scope="module")
def pictures() -> tuple[np.ndarray, np.ndarray]:
    """Two successive 4:2:2 pictures from a photograph: the second moved by two pixels with noise."""
    rgb = photo("astronaut.png")[:, :504]
    first = rgb_to_uyvy(rgb)
    rng = np.random.default_rng(7)
    moved = np.roll(rgb, 2, axis=1).astype(np.int16) + rng.integers(-3, 4, rgb.shape)
    second = rgb_to_uyvy(np.clip(moved, 0, 255).astype(np.uint8))
    return first, second


def frames_of(kind: str, uyvy: np.ndarray):
    """(binding frame, C layout, width, height, row bytes, C buffer) of one picture in one layout."""
    h, n = uyvy.shape
    w = n // 2
    if kind == "uyvy":
        return kxvideo.uyvy(uyvy), 11, w, h, n, uyvy
    if kind == "yuy2":
        b = uyvy_to_yuy2(uyvy)
        return kxvideo.yuy2(b), 10, w, h, n, b
    if kind == "v210":
        b = uyvy_to_v210(uyvy)
        return kxvideo.v210(b, w), 14, w, h, b.shape[1] * 4, b
    if kind == "yuv422p":
        y, cb, cr = uyvy_planes(uyvy)
        return kxvideo.yuv422p(y, cb, cr), 20, w, h, w, np.concatenate([y.ravel(), cb.ravel(), cr.ravel()])
    if kind == "yuv422p10":
        y, cb, cr = (p.astype(np.uint16) * 4 for p in uyvy_planes(uyvy))
        return kxvideo.yuv422p(y, cb, cr), 21, w, h, 2 * w, np.concatenate([y.ravel(), cb.ravel(), cr.ravel()])
    raise AssertionError(kind)


@pytest.mark.parametrize("kind", ["uyvy", "yuy2", "v210", "yuv422p", "yuv422p10"])
def test_record_equals_c_record(clib, pictures, kind):
    first, second = pictures
    f0, layout, w, h, rb, b0 = frames_of(kind, first)
    f1, _, _, _, _, b1 = frames_of(kind, second)
    assert (f0.width, f0.height) == (w, h)
    single = kxvideo.qc(f0)
    paired = kxvideo.qc(f1, f0)
    assert single == rec(c_qc(clib, layout, w, h, rb, b0))
    assert paired == rec(c_qc(clib, layout, w, h, rb, b1, b0))
    assert paired.lumaChange.meanAbsDiff > 0 and single.lumaChange.meanAbsDiff == 0


def test_bgra_photograph_equals_c_record(clib):
    rgb = photo("coffee.png")
    bgra = np.concatenate([rgb[..., ::-1], np.full(rgb.shape[:2] + (1,), 255, np.uint8)], axis=-1)
    h, w, _ = bgra.shape
    r = kxvideo.qc(kxvideo.bgra(bgra))
    assert r == rec(c_qc(clib, 1, w, h, 4 * w, bgra))


def test_settings_apply_and_are_not_changed(pictures):
    first, _ = pictures
    settings = kxvideo.QcRecord()
    settings.luma.disable = 1
    settings.samplingPercent = 50
    settings.blackFrame.threshold = 0.5
    r = kxvideo.qc(kxvideo.uyvy(first), settings=settings)
    assert r.luma.mean == 0.0 and r.cb.mean > 0  # the disabled group keeps its reset values
    assert r.blackFrame.threshold == 0.5
    assert settings.rowsAnalysed == 0 and settings.luma.disable == 1
    default = kxvideo.qc(kxvideo.uyvy(first))
    assert default.blackFrame.threshold == pytest.approx(0.98)  # the default is written back
    assert r.rowsAnalysed < default.rowsAnalysed


def test_sequence_equals_c_sequence(clib, pictures):
    """A stream with a frozen pair, a black frame and a cut, against kxqcThreaded* called directly."""
    first, second = pictures
    black = np.tile(np.array([128, 16], np.uint8), (first.shape[0], first.shape[1] // 2))
    stream = [first, second, second.copy(), second.copy(), black, first, second]
    h, n = first.shape
    ctx = clib.kxqcThreadedOpen()
    buf = ctypes.create_string_buffer(kxvideo.RECORD_DTYPE.itemsize)
    surfaces = [clib.kxCreateSurface(11, n // 2, h, n, ptr(b)) for b in stream]
    expected = []
    for i, s in enumerate(surfaces):
        assert clib.kxqcThreadedVideoFrame(ctx, s, surfaces[i - 1] if i else None, buf, 0, 0) == 0
        expected.append(rec(buf.raw))
    clib.kxqcThreadedClose(ctx)
    for s in surfaces:
        clib.kxReleaseSurface(s)
    with kxvideo.Sequence() as seq:
        got = [seq.push(kxvideo.uyvy(b)) for b in stream]
    assert got == expected
    assert [r.frozenFrame.status for r in got][1:4] == [1, 2, 2]
    assert got[4].blackFrame.status == 2 and got[3].frozenFrame.runLength == 2


def test_sequence_reset_and_close(pictures):
    first, second = pictures
    seq = kxvideo.Sequence()
    seq.push(kxvideo.uyvy(first))
    assert seq.push(kxvideo.uyvy(first.copy())).frozenFrame.status == 2
    seq.reset()
    assert seq.push(kxvideo.uyvy(first.copy())).frozenFrame.status == 0  # no previous picture
    seq.close()
    with pytest.raises(kxvideo.Error, match="kxqcThreadedVideoFrame"):
        seq.push(kxvideo.uyvy(second))


def test_record_layout_matches_header_offsets():
    """Offsets the public header fixes (its static assertions) and the field table agree."""
    d = kxvideo.RECORD_DTYPE
    assert d.itemsize == 2312
    cases = {
        ("cb", None): 72, ("saturation", None): 288, ("rowsAnalysed", None): 576, ("samplingPercent", None): 664,
        ("frozenFrame", None): 936, ("frozenFrame", "status"): 936 + 8, ("frozenFrame", "value"): 936 + 40,
        ("frozenFrame", "windowScore"): 936 + 72, ("flash", "lumaFlashArea"): 1272 + 40,
        ("flash", "flashRisk"): 1272 + 112, ("colourBars", "confidence"): 800 + 32,
        ("colourBars", "fitError"): 800 + 40, ("lumaLegalRange", "status"): 1256 + 4,
        ("lumaLegalRange", "score"): 1256 + 8, ("sharpness", "alternateLineRepeats"): 1096 + 48,
        ("changeSpike", "difference"): 2248 + 24, ("cadence", "fieldRepeat"): 2176 + 32,
        ("lightLevel", "brightPixels"): 536 + 8,
    }
    for (group, field), offset in cases.items():
        top = d.fields[group][1]
        at = top if field is None else top + d.fields[group][0].fields[field][1]
        assert at == offset, (group, field)


def test_record_fields_cover_distinct_bytes():
    spans = []
    for name in kxvideo.RECORD_DTYPE.names:
        dt, off = kxvideo.RECORD_DTYPE.fields[name][:2]
        if dt.names:
            spans += [(off + o, off + o + t.itemsize) for t, o in (dt.fields[f][:2] for f in dt.names)]
        else:
            spans.append((off, off + dt.itemsize))
    spans.sort()
    assert all(a_end <= b_start for (_, a_end), (b_start, _) in zip(spans, spans[1:]))
    assert spans[-1][1] <= 2312 and len(spans) > 300


def test_attributes_read_and_write_the_record_bytes():
    r = kxvideo.QcRecord()
    r.frozenFrame.threshold = 0.25
    r.roiLeft = 17
    r.colourBars.barInfo = [1, 2, 3, 4]
    raw = r.array.tobytes()
    assert struct.unpack_from("<d", raw, 936 + 48)[0] == 0.25
    assert struct.unpack_from("<I", raw, 668)[0] == 17
    assert struct.unpack_from("<4I", raw, 800 + 12)[0:4] == (1, 2, 3, 4)
    d = r.to_dict()
    assert d["frozenFrame"]["threshold"] == 0.25 and d["roiLeft"] == 17 and d["colourBars"]["barInfo"] == [1, 2, 3, 4]
    assert set(d) == set(kxvideo.RECORD_DTYPE.names)
    with pytest.raises(AttributeError):
        r.frozenFrame.thresold = 1
    with pytest.raises(AttributeError):
        r.nosuchgroup
    with pytest.raises(AttributeError):
        r.luma = 3


def test_records_stack_into_a_table(pictures):
    first, second = pictures
    seq = kxvideo.Sequence()
    table = kxvideo.QcRecord.stack(seq.push(kxvideo.uyvy(b)) for b in (first, second, second.copy()))
    assert table.dtype == kxvideo.RECORD_DTYPE
    assert list(table["frozenFrame"]["status"]) == [0, 1, 2]


def test_strided_crop_is_used_in_place(clib, pictures):
    first, _ = pictures
    crop = first[100:300, 40:840]  # rows and columns of a larger buffer
    frame = kxvideo.uyvy(crop)
    assert np.shares_memory(frame.buffer, first) and frame.row_bytes == first.strides[0]
    copy = np.ascontiguousarray(crop)
    h, n = copy.shape
    assert kxvideo.qc(frame) == rec(c_qc(clib, 11, n // 2, h, n, copy))


@pytest.mark.parametrize("make", [
    lambda a: a[:, ::2],                      # gaps inside rows
    lambda a: a.T,                            # transposed
    lambda a: a[::-1],                        # rows bottom to top
    lambda a: np.asfortranarray(a),
])  # fmt: skip
def test_arrays_with_gaps_in_rows_are_refused(pictures, make):
    first, _ = pictures
    with pytest.raises(ValueError, match="ascontiguousarray"):
        kxvideo.uyvy(make(first), width=100)


def test_planar_views_are_used_in_place_and_separate_planes_copied(pictures):
    first, _ = pictures
    y, cb, cr = uyvy_planes(first)
    h, w = y.shape
    buf = np.concatenate([y.ravel(), cb.ravel(), cr.ravel()])
    views = kxvideo.split_yuv422p(buf, w, h)
    in_place = kxvideo.yuv422p(*views)
    copied = kxvideo.yuv422p(y, cb, cr)
    assert np.shares_memory(in_place.buffer, buf)
    assert not np.shares_memory(copied.buffer, y)
    assert kxvideo.qc(in_place) == kxvideo.qc(copied)
    # 4:2:0 chroma: each chroma row serves two luma rows.
    cb420, cr420 = cb[::2], cr[::2]
    assert kxvideo.qc(kxvideo.yuv422p(y, cb420, cr420)) == kxvideo.qc(
        kxvideo.yuv422p(y, np.repeat(cb420, 2, axis=0), np.repeat(cr420, 2, axis=0)))


@pytest.mark.parametrize("call, error, text", [
    (lambda f, g: kxvideo.qc(f, g), ValueError, "previous frame"),
    (lambda f, g: kxvideo.uyvy(np.zeros((4, 10), np.uint16)), TypeError, "uint8"),
    (lambda f, g: kxvideo.uyvy(np.zeros((4, 10), np.uint8), width=6), ValueError, "need 12"),
    (lambda f, g: kxvideo.v210(np.zeros((4, 16), np.uint8), 12), ValueError, "need 32"),
    (lambda f, g: kxvideo.Frame(np.zeros((4, 16), np.uint8), 99, 4), ValueError, "unknown layout"),
    (lambda f, g: kxvideo.yuv422p(np.zeros((4, 6), np.uint8), np.zeros((4, 2), np.uint8),
                                  np.zeros((4, 2), np.uint8)), ValueError, "do not fit"),
    (lambda f, g: kxvideo.yuv422p(np.zeros((4, 6), np.uint8), np.zeros((4, 3), np.uint16),
                                  np.zeros((4, 3), np.uint16)), TypeError, "uint8"),
])  # fmt: skip
def test_bad_frames_raise(pictures, call, error, text):
    first, second = pictures
    f = kxvideo.uyvy(first)
    g = kxvideo.uyvy(second[:-2])
    with pytest.raises(error, match=text):
        call(f, g)


def test_threads_give_the_serial_results(pictures):
    first, second = pictures
    frames = [kxvideo.uyvy(np.roll(first if i % 2 else second, 2 * i, axis=1)) for i in range(8)]
    serial = [kxvideo.qc(f) for f in frames]
    results: list[kxvideo.QcRecord | None] = [None] * len(frames)

    def work(i: int) -> None:
        for _ in range(3):
            results[i] = kxvideo.qc(frames[i])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(frames))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == serial
