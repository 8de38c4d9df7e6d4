"""Shared fixtures: the C library through ctypes (to compare with the bindings on the same
arrays) and real pictures from scikit-image's data folder."""

from __future__ import annotations

import ctypes
import os
from pathlib import Path

import numpy as np
import pytest

import kxvideo

SKIMAGE_DATA = Path("/usr/lib/python3/dist-packages/skimage/data")


def _library_path() -> str | None:
    path = os.environ.get("KXVIDEO_LIBRARY")
    if path and Path(path).exists():
        return path
    # An installed or bundled package: the library the module is linked with.
    core = Path(kxvideo._core.__file__)
    for candidate in [core.parent / "libkxvideo.so.1", *core.parents[3].glob("libkxvideo.so.1")]:
        if candidate.exists():
            return str(candidate)
    return None


@pytest.fixture(scope="session")
def clib() -> ctypes.CDLL:
    path = _library_path()
    if path is None:
        pytest.skip("libkxvideo.so not found for the C comparison (set KXVIDEO_LIBRARY)")
    lib = ctypes.CDLL(path)
    p, u32, i32 = ctypes.c_void_p, ctypes.c_uint32, ctypes.c_int32
    lib.kxCreateSurface.restype = p
    lib.kxCreateSurface.argtypes = [u32, u32, u32, u32, p]
    lib.kxReleaseSurface.argtypes = [p]
    lib.kxqcVideoFrame.argtypes = [p, p, p, u32, u32]
    lib.kxqcThreadedOpen.restype = p
    lib.kxqcThreadedVideoFrame.argtypes = [p, p, p, p, u32, u32]
    lib.kxqcThreadedClose.argtypes = [p]
    for name in ("vqPSNR_8", "vqMSE_8", "vqSSIM_8", "vqMSSSIM_8", "vqPSNR_16", "vqSSIM_16", "vqMSSSIM_16"):
        getattr(lib, name).argtypes = [p, p, u32, u32, u32, ctypes.POINTER(ctypes.c_double)]
    lib.videoGen.restype = u32
    lib.videoGen.argtypes = [p, p, u32, u32, u32, p, i32, p]
    lib.vitcEncode.argtypes = [p, u32, u32, u32, u32, u32]
    lib.vitcDecode.argtypes = [p, u32, u32, p, p, p]
    hdr = [p, i32, p, i32, i32, i32, ctypes.c_float, ctypes.c_float]
    for name in ("ConvertUYVY8_SDR709_to_UYVY8_HLG2020", "ConvertUYVY8_SDR709_to_UYVY8_HDR10_PQ2020",
                 "ConvertUYVY8_SDR709_LumaOnly_to_UYVY8_HLG", "ConvertUYVY8_SDR709_LumaOnly_to_UYVY8_HDR10_PQ",
                 "ConvertV210_SDR709_to_V210_HLG2020", "ConvertV210_SDR709_to_V210_HDR10_PQ2020",
                 "ConvertV210_SDR709_LumaOnly_to_V210_HLG", "ConvertV210_SDR709_LumaOnly_to_V210_HDR10_PQ"):
        getattr(lib, name).argtypes = hdr
    for name in ("kxDeInterlaceY_UYVY", "kxDeInterlaceY_v210", "kxDeInterlaceY_BGRA32"):
        getattr(lib, name).argtypes = [p, i32, p, i32, p, p, i32, i32, i32, i32, i32]
    return lib


def ptr(a: np.ndarray | None) -> int | None:
    return None if a is None else a.__array_interface__["data"][0]


def c_qc(lib: ctypes.CDLL, layout: int, width: int, height: int, row_bytes: int, buf: np.ndarray,
         prev: np.ndarray | None = None) -> bytes:
    """The record kxqcVideoFrame writes for the same buffers, as bytes."""
    rec = ctypes.create_string_buffer(kxvideo.RECORD_DTYPE.itemsize)
    cur = lib.kxCreateSurface(layout, width, height, row_bytes, ptr(buf))
    before = lib.kxCreateSurface(layout, width, height, row_bytes, ptr(prev)) if prev is not None else None
    assert cur
    assert lib.kxqcVideoFrame(cur, before, rec, 0, 0) == 0
    lib.kxReleaseSurface(cur)
    if before:
        lib.kxReleaseSurface(before)
    return rec.raw


def photo(name: str) -> np.ndarray:
    """A photograph of scikit-image's data folder as an (H, W, 3) uint8 RGB array."""
    imageio = pytest.importorskip("imageio")
    path = SKIMAGE_DATA / name
    if not path.exists():
        pytest.skip(f"{path} not installed (python3-skimage)")
    img = imageio.imread(path)
    if img.ndim == 2:
        img = np.stack([img] * 3, axis=-1)
    return np.ascontiguousarray(img[..., :3])


def rgb_to_uyvy(rgb: np.ndarray) -> np.ndarray:
    """BT.709 limited-range 8-bit 4:2:2 (Cb Y0 Cr Y1) of an RGB picture, chroma of pixel pairs averaged."""
    x = rgb.astype(np.float64) / 255.0
    y = 0.2126 * x[..., 0] + 0.7152 * x[..., 1] + 0.0722 * x[..., 2]
    cb = (x[..., 2] - y) / 1.8556
    cr = (x[..., 0] - y) / 1.5748
    h, w = y.shape
    w -= w % 2
    Y = np.clip(np.round(16 + 219 * y[:, :w]), 0, 255).astype(np.uint8)
    Cb = np.clip(np.round(128 + 224 * (cb[:, 0:w:2] + cb[:, 1:w:2]) / 2), 0, 255).astype(np.uint8)
    Cr = np.clip(np.round(128 + 224 * (cr[:, 0:w:2] + cr[:, 1:w:2]) / 2), 0, 255).astype(np.uint8)
    out = np.empty((h, w * 2), np.uint8)
    out[:, 0::4], out[:, 1::4], out[:, 2::4], out[:, 3::4] = Cb, Y[:, 0::2], Cr, Y[:, 1::2]
    return out
