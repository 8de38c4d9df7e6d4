"""The standard metrics (kxvideo.std): the C calls on the same arrays, scikit-image's
structural_similarity and independent formulas."""

from __future__ import annotations

import ctypes
import math

import numpy as np
import pytest

import kxvideo
from kxvideo import std
from conftest import photo, ptr


class KxPlane(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("width", ctypes.c_uint32), ("height", ctypes.c_uint32),
                ("stride", ctypes.c_uint32), ("bitDepth", ctypes.c_uint32)]


@pytest.fixture(scope="module")
def planes() -> dict[int, tuple[np.ndarray, np.ndarray]]:
    """A photograph and a noisy copy: 8-bit, and 10-bit values in uint16 samples."""
    grey = np.ascontiguousarray(photo("camera.png")[..., 0])
    rng = np.random.default_rng(7)
    test8 = np.clip(grey.astype(np.int16) + rng.integers(-12, 13, grey.shape), 0, 255).astype(np.uint8)
    ref10 = grey.astype(np.uint16) * 4
    test10 = np.clip(ref10.astype(np.int32) + rng.integers(-40, 41, grey.shape), 0, 1023).astype(np.uint16)
    return {8: (grey, test8), 10: (ref10, test10)}


def c_std(lib, call: str, ref: np.ndarray, test: np.ndarray, depth: int):
    planes = [KxPlane(ptr(a), a.shape[1], a.shape[0], a.strides[0] // a.itemsize, depth) for a in (ref, test)]
    out = ctypes.c_uint64() if call == "kxStdSSE" else ctypes.c_double()
    fn = getattr(lib, call)
    fn.argtypes = [ctypes.POINTER(KxPlane), ctypes.POINTER(KxPlane), ctypes.c_void_p]
    rc = fn(ctypes.byref(planes[0]), ctypes.byref(planes[1]), ctypes.addressof(out))
    return rc, out.value


@pytest.mark.parametrize("name, call", [("psnr", "kxStdPSNR"), ("ssim", "kxStdSSIM"),
                                        ("ssim_blocks", "kxStdSSIMBlocks"), ("ms_ssim", "kxStdMSSSIM"),
                                        ("sse", "kxStdSSE")])
def test_std_metrics_equal_the_c_calls(clib, planes, name, call):
    for depth, (ref, test) in planes.items():
        rc, expect = c_std(clib, call, ref, test, depth)
        assert rc == 0
        assert getattr(std, name)(ref, test, bit_depth=depth) == expect, (name, depth)
    # A crop of columns is read in place with the parent's stride.
    ref, test = planes[8]
    rc, expect = c_std(clib, call, ref[:, 20:300], test[:, 20:300], 8)
    assert getattr(std, name)(ref[:, 20:300], test[:, 20:300]) == expect


@pytest.mark.parametrize("depth", [8, 10])
def test_psnr_and_sse_follow_their_definition(planes, depth):
    ref, test = planes[depth]
    d = ref.astype(np.int64) - test.astype(np.int64)
    sse = int(np.sum(d * d))
    peak = 2**depth - 1
    assert std.sse(ref, test, depth) == sse
    assert std.psnr(ref, test, depth) == pytest.approx(10 * math.log10(peak * peak * d.size / sse), rel=1e-12)
    assert std.psnr_from_mse(sse / d.size, depth) == pytest.approx(std.psnr(ref, test, depth), rel=1e-12)
    assert std.psnr(ref, ref, depth) == math.inf


@pytest.mark.parametrize("depth", [8, 10])
def test_ssim_equals_scikit_image(planes, depth):
    metrics = pytest.importorskip("skimage.metrics")
    ref, test = planes[depth]
    expect = metrics.structural_similarity(ref.astype(np.float64), test.astype(np.float64), gaussian_weights=True,
                                           sigma=1.5, use_sample_covariance=False, data_range=2**depth - 1)
    assert std.ssim(ref, test, depth) == pytest.approx(expect, abs=1e-4)


def test_ssim_and_ms_ssim_together_equal_the_two_calls(planes):
    ref, test = planes[8]
    assert std.ssim_and_ms_ssim(ref, test) == (std.ssim(ref, test), std.ms_ssim(ref, test))


@pytest.mark.parametrize("shape, call, error", [
    ((10, 10), std.ssim, kxvideo.Error),  # under the 11 x 11 window
    ((100, 300), std.ms_ssim, kxvideo.Error),  # the fifth scale is under 11 x 11
])  # fmt: skip
def test_planes_too_small_raise(shape, call, error):
    a = np.zeros(shape, np.uint8)
    with pytest.raises(error, match="too small"):
        call(a, a)


@pytest.mark.parametrize("dtype, depth", [(np.uint8, 10), (np.uint16, 8), (np.uint16, 17)])
def test_a_bit_depth_that_does_not_fit_the_samples_is_refused(dtype, depth):
    a = np.zeros((32, 32), dtype)
    with pytest.raises(ValueError, match="bit_depth"):
        std.psnr(a, a, depth)
