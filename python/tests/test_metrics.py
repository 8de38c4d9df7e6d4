"""Plane metrics and the two-picture analysis: independent formulas, a peer tool, the C calls."""

from __future__ import annotations

import ctypes
import math

import numpy as np
import pytest

import kxvideo
from conftest import photo, ptr


@pytest.fixture(scope="module")
def planes() -> dict[str, tuple[np.ndarray, np.ndarray]]:
    """Reference and test planes from photographs: 8-bit grey, and 16-bit holding 10-bit values."""
    grey = np.ascontiguousarray(photo("camera.png")[..., 0])
    rng = np.random.default_rng(3)
    test8 = np.clip(grey.astype(np.int16) + rng.integers(-6, 7, grey.shape), 0, 255).astype(np.uint8)
    ref16 = grey.astype(np.uint16) * 4
    test16 = np.clip(ref16.astype(np.int32) + rng.integers(-20, 21, grey.shape), 0, 1023).astype(np.uint16)
    return {"8": (grey, test8), "16": (ref16, test16)}


def c_metric(lib, name: str, ref: np.ndarray, test: np.ndarray) -> tuple[int, float]:
    out = ctypes.c_double()
    rc = getattr(lib, name)(ptr(ref), ptr(test), ref.shape[1], ref.shape[0], ref.strides[0] // ref.itemsize,
                            ctypes.byref(out))
    return rc, out.value


@pytest.mark.parametrize("bits, peak", [("8", 255.0), ("16", 65535.0)])
def test_mse_and_psnr_follow_their_definition(planes, bits, peak):
    ref, test = planes[bits]
    mse = np.mean((ref.astype(np.float64) - test.astype(np.float64)) ** 2)
    assert kxvideo.mse(ref, test) == pytest.approx(mse, rel=1e-12)
    assert kxvideo.psnr(ref, test) == pytest.approx(10 * math.log10(peak * peak / mse), rel=1e-12)


def test_psnr_equals_scikit_image(planes):
    metrics = pytest.importorskip("skimage.metrics")
    ref, test = planes["8"]
    assert kxvideo.psnr(ref, test) == pytest.approx(metrics.peak_signal_noise_ratio(ref, test, data_range=255),
                                                    rel=1e-9)


@pytest.mark.parametrize("bits, expected", [("8", 148.13080), ("16", 196.32947)])
def test_identical_planes_give_the_documented_psnr(planes, bits, expected):
    ref, _ = planes[bits]
    # An MSE of 0 counts as 1e-10: 10 log10(peak^2 / 1e-10).
    assert kxvideo.psnr(ref, ref) == pytest.approx(expected, abs=1e-5)
    assert kxvideo.ssim(ref, ref) == pytest.approx(1.0)
    assert kxvideo.ms_ssim(ref, ref) == pytest.approx(1.0)


@pytest.mark.parametrize("name, call", [("psnr", "vqPSNR"), ("mse", "vqMSE"), ("ssim", "vqSSIM"),
                                        ("ms_ssim", "vqMSSSIM")])
def test_metrics_equal_the_c_calls(clib, planes, name, call):
    for bits, (ref, test) in planes.items():
        if call == "vqMSE" and bits == "16":
            continue  # not declared in the fixture; the 8-bit form covers the binding path
        rc, value = c_metric(clib, f"{call}_{bits}", ref, test)
        assert rc == 0
        assert getattr(kxvideo, name)(ref, test) == value
        assert kxvideo.PLANE_METRICS[name](ref, test) == value


def test_crops_are_measured_in_place(clib, planes):
    ref, test = planes["8"]
    a, b = ref[40:300, 25:425], test[40:300, 25:425]  # same row stride, gaps between rows
    for name, call in (("psnr", "vqPSNR_8"), ("ssim", "vqSSIM_8"), ("ms_ssim", "vqMSSSIM_8")):
        _, contiguous = c_metric(clib, call, np.ascontiguousarray(a), np.ascontiguousarray(b))
        assert getattr(kxvideo, name)(a, b) == contiguous


@pytest.mark.parametrize("ref, test, error, text", [
    (np.zeros((8, 8), np.uint8), np.zeros((8, 8), np.uint16), TypeError, "dtype of ref"),
    (np.zeros((8, 8), np.float32), np.zeros((8, 8), np.float32), TypeError, "uint8 or uint16"),
    (np.zeros((8, 8), np.uint8), np.zeros((8, 9), np.uint8), ValueError, "same shape"),
    (np.zeros((8, 8, 3), np.uint8), np.zeros((8, 8, 3), np.uint8), ValueError, "2-D"),
    (np.zeros((8, 16), np.uint8)[:, ::2], np.zeros((8, 8), np.uint8), ValueError, "contiguous rows"),
    (np.zeros((8, 8), np.uint8), np.zeros((8, 12), np.uint8)[:, :8], ValueError, "same row stride"),
    (np.zeros((8, 8), ">u2"), np.zeros((8, 8), ">u2"), TypeError, "native byte order"),
])  # fmt: skip
def test_bad_planes_raise(ref, test, error, text):
    with pytest.raises(error, match=text):
        kxvideo.psnr(ref, test)


def test_planes_too_small_raise_library_error():
    small = np.zeros((100, 100), np.uint8)
    with pytest.raises(kxvideo.Error, match="vqMSSSIM_8 failed"):
        kxvideo.ms_ssim(small, small)


def test_analyze_uyvy_equals_plane_metrics(planes):
    """kxVideoAnalyze of two 4:2:2 pictures against the plane metrics of their Y, Cb, Cr planes."""
    rgb = photo("astronaut.png")
    from conftest import rgb_to_uyvy

    ref = rgb_to_uyvy(rgb)
    rng = np.random.default_rng(5)
    test = np.clip(ref.astype(np.int16) + rng.integers(-4, 5, ref.shape), 0, 255).astype(np.uint8)
    got = kxvideo.analyze(ref, test, "uyvy")

    def split(a):
        return [np.ascontiguousarray(p) for p in (a[:, 1::2], a[:, 0::4], a[:, 2::4])]

    expect = [kxvideo.psnr(r, t) for r, t in zip(split(ref), split(test))]
    assert got["psnr"] == pytest.approx(tuple(expect), rel=1e-12)
    assert len(got["ssim"]) == 3 and len(got["ms_ssim"]) == 3
    assert all(0.5 < v < 1.0 for v in got["ssim"])


def test_analyze_v210_psnr_follows_the_sample_scaling():
    """v210 planes are measured as 16-bit samples holding value x 64 against the peak 65535: with
    10-bit values 4 x the 8-bit ones, errors grow by 256 and the peak by 257, so luma PSNR is the
    8-bit figure plus 20 log10(257 / 256) dB."""
    from conftest import rgb_to_uyvy
    from test_qc import uyvy_to_v210

    ref = rgb_to_uyvy(photo("astronaut.png")[:, :504])
    rng = np.random.default_rng(9)
    test = np.clip(ref.astype(np.int16) + rng.integers(-4, 5, ref.shape), 0, 255).astype(np.uint8)
    eight = kxvideo.analyze(ref, test, "uyvy", metrics=("psnr",))["psnr"]
    ten = kxvideo.analyze(uyvy_to_v210(ref), uyvy_to_v210(test), "v210", width=504, metrics=("psnr",))["psnr"]
    shift = 20 * math.log10(257 / 256)
    assert ten == pytest.approx(tuple(v + shift for v in eight), rel=1e-9)
