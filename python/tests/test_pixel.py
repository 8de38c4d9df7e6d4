"""SDR to HDR and deinterlacing on arrays against the C calls and the documented line rules."""

from __future__ import annotations

import numpy as np
import pytest

import kxvideo
from conftest import photo, ptr, rgb_to_uyvy
from test_qc import uyvy_to_v210


@pytest.fixture(scope="module")
def uyvy() -> np.ndarray:
    return rgb_to_uyvy(photo("coffee.png")[:, :600])


HDR_CALLS = {
    ("uyvy", "hlg", False): "ConvertUYVY8_SDR709_to_UYVY8_HLG2020",
    ("uyvy", "pq", False): "ConvertUYVY8_SDR709_to_UYVY8_HDR10_PQ2020",
    ("uyvy", "hlg", True): "ConvertUYVY8_SDR709_LumaOnly_to_UYVY8_HLG",
    ("uyvy", "pq", True): "ConvertUYVY8_SDR709_LumaOnly_to_UYVY8_HDR10_PQ",
    ("v210", "hlg", False): "ConvertV210_SDR709_to_V210_HLG2020",
    ("v210", "pq", False): "ConvertV210_SDR709_to_V210_HDR10_PQ2020",
    ("v210", "hlg", True): "ConvertV210_SDR709_LumaOnly_to_V210_HLG",
    ("v210", "pq", True): "ConvertV210_SDR709_LumaOnly_to_V210_HDR10_PQ",
}


@pytest.mark.parametrize("layout, to, luma_only", list(HDR_CALLS))
def test_sdr_to_hdr_equals_the_c_call(clib, uyvy, layout, to, luma_only):
    src = uyvy if layout == "uyvy" else uyvy_to_v210(uyvy)
    width = uyvy.shape[1] // 2
    got = kxvideo.sdr_to_hdr(src, to, layout, luma_only=luma_only, sdr_white=100, hdr_reference=203, width=width)
    expect = np.zeros_like(src)
    rc = getattr(clib, HDR_CALLS[layout, to, luma_only])(ptr(src), src.strides[0], ptr(expect), expect.strides[0],
                                                          width, src.shape[0], 100.0, 203.0)
    assert rc == 1
    assert np.array_equal(got, expect)
    assert not np.array_equal(got, src)
    # In place gives the same picture.
    inplace = src.copy()
    assert kxvideo.sdr_to_hdr(inplace, to, layout, luma_only=luma_only, width=width, out=inplace) is inplace
    assert np.array_equal(inplace, expect)


def test_sdr_to_hdr_refuses_odd_width(uyvy):
    with pytest.raises(kxvideo.Error, match="even width"):
        kxvideo.sdr_to_hdr(uyvy, "hlg", width=301)


@pytest.mark.parametrize("layout, call", [("uyvy", "kxDeInterlaceY_UYVY"), ("v210", "kxDeInterlaceY_v210"),
                                          ("bgra", "kxDeInterlaceY_BGRA32")])
def test_adaptive_deinterlace_equals_the_c_call(clib, uyvy, layout, call):
    frames = [np.roll(uyvy, 8 * i, axis=1) for i in range(3)]
    if layout == "v210":
        frames = [uyvy_to_v210(f) for f in frames]
        width = uyvy.shape[1] // 2
    elif layout == "bgra":
        frames = [np.ascontiguousarray(np.stack([f[:, 0::2], f[:, 1::2]] * 2, axis=-1)[:, :, :4]) for f in frames]
        width = frames[0].shape[1]
    else:
        width = uyvy.shape[1] // 2
    prev, cur, nxt = frames
    got = kxvideo.deinterlace(cur, prev, nxt, layout, parity=1, top_field_first=False, width=width)
    expect = np.zeros_like(cur)
    getattr(clib, call)(ptr(expect), expect.strides[0], ptr(cur), cur.strides[0], ptr(prev), ptr(nxt), width,
                        cur.shape[0], 0, 1, 0)
    assert np.array_equal(got, expect)
    assert np.array_equal(got[1::2], cur[1::2])  # parity 1 keeps the odd rows


def test_deinterlace_neighbours_must_match(uyvy):
    with pytest.raises(ValueError, match="prev and next"):
        kxvideo.deinterlace(uyvy, uyvy[:-2])


def test_line_methods_follow_their_rules():
    rng = np.random.default_rng(11)
    src = rng.integers(0, 256, (9, 16, 4), dtype=np.uint8)
    doubled = kxvideo.deinterlace_lines(src, "double")
    assert np.array_equal(doubled[0::2], src[0::2]) and np.array_equal(doubled[1::2], src[0:-1:2])
    blend = kxvideo.deinterlace_lines(src, "blend").astype(int)
    s = src.astype(int)
    assert np.array_equal(blend[1:-1], (s[:-2] + 2 * s[1:-1] + s[2:] + 2) // 4)
    second = kxvideo.deinterlace_lines(src, "second-field")
    assert np.array_equal(second[1::2], src[1::2]) and np.array_equal(second[0:-1:2], src[1::2])


@pytest.mark.parametrize("call", [
    lambda a: kxvideo.sdr_to_hdr(a[2:], "hlg", width=300, out=a[:-2]),
    lambda a: kxvideo.deinterlace(a, layout="uyvy", width=300, out=a),
])  # fmt: skip
def test_overlapping_output_is_refused(uyvy, call):
    a = uyvy[:, :600].copy()
    before = a.copy()
    with pytest.raises(ValueError, match="overlaps"):
        call(a)
    assert np.array_equal(a, before)
