"""The generator into new arrays: the C call's bytes, and bar levels from BT.709."""

from __future__ import annotations

import ctypes
import struct

import numpy as np
import pytest

import kxvideo
from conftest import ptr


def c_generate(lib, compression: int, bits: int, width: int, height: int, pattern: int, size: int,
               params: bytes | None = None) -> bytes:
    header = ctypes.create_string_buffer(struct.pack("<IiiHHIIiiII", 40, width, -height, 1, bits, compression,
                                                     0, 0, 0, 0, 0), 40)
    frame = ctypes.create_string_buffer(size)
    p = ctypes.create_string_buffer(params, 32) if params else None
    lib.videoGen(header, frame, width, height, pattern, p, 0, None)
    return frame.raw


@pytest.mark.parametrize("pattern, fmt, compression, bits", [
    ("bars75", "uyvy", 0x59565955, 16),
    ("greyscale", "v210", 0x76323130, 20),
    ("multiburst", "bgra", 0, 32),
    ("crosshatch", "yuy2", 0x32595559, 16),
    ("circle", "v216", 0x76323136, 32),
    ("card-sweep", "y420", 0x79343230, 12),
])  # fmt: skip
def test_generate_equals_the_c_call(clib, pattern, fmt, compression, bits):
    w, h = 720, 486
    got = kxvideo.generate(pattern, w, h, fmt)
    assert got.flags.c_contiguous
    assert got.tobytes() == c_generate(clib, compression, bits, w, h, kxvideo.PATTERNS[pattern], got.nbytes)


def test_parameters_reach_the_generator(clib):
    got = kxvideo.generate("flat", 64, 16, "uyvy", colour_space="ycbcr", color=(81, 90, 240), brightness=10)
    params = struct.pack("<IIBBhhhhHf3hH", 1, 0, 255, 0, 10, 0, 0, 0, 0, 1.0, 81, 90, 240, 0)
    assert got.tobytes() == c_generate(clib, 0x59565955, 16, 64, 16, 10, got.nbytes, params)


def test_bars75_levels_follow_bt709():
    """Seven 75 % bars in 8-bit BT.709 limited range: Y = 16 + 219 E'y, Cb/Cr = 128 + 224 E'cb/cr."""
    w, h = 1920, 1080
    frame = kxvideo.generate("bars75", w, h, "uyvy")
    colours = [(1, 1, 1), (1, 1, 0), (0, 1, 1), (0, 1, 0), (1, 0, 1), (1, 0, 0), (0, 0, 1)]
    for i, (r, g, b) in enumerate(colours):
        r, g, b = 0.75 * r, 0.75 * g, 0.75 * b
        y = 0.2126 * r + 0.7152 * g + 0.0722 * b
        expect = (16 + 219 * y, 128 + 224 * (b - y) / 1.8556, 128 + 224 * (r - y) / 1.5748)
        x = (2 * i + 1) * w // 14 // 2 * 2  # a pixel pair at the centre of bar i
        cb, y0, cr = frame[h // 2, 2 * x], frame[h // 2, 2 * x + 1], frame[h // 2, 2 * x + 2]
        assert abs(int(y0) - expect[0]) <= 1 and abs(int(cb) - expect[1]) <= 1 and abs(int(cr) - expect[2]) <= 1, i


@pytest.mark.parametrize("kwargs, text", [
    ({"pattern": "nosuch"}, "unknown pattern"),
    ({"pattern": 0, "format": "nosuch"}, "unknown format"),
    ({"pattern": 0, "width": 0}, "at least 1"),
])  # fmt: skip
def test_bad_requests_raise(kwargs, text):
    with pytest.raises(ValueError, match=text):
        kxvideo.generate(**kwargs)
