"""Frames for quality control: surfaces over numpy buffers, used in place.

Array rule (every call of the package): a buffer is used in place when each of its rows is one
run of bytes, which holds for C-contiguous arrays and for slices of their rows and columns
(``frame[100:200]``, ``uyvy[:, 64:1984]``). Arrays with gaps inside a row (``a[:, ::2]``,
transposes) are refused with ``ValueError``; pass ``np.ascontiguousarray(a)``. Nothing is copied
except where a function says so (4:2:0 chroma, planes that are not one buffer).
"""

from __future__ import annotations

import numpy as np

from . import _core

Frame = _core.Frame

BGRA = 1
YUY2 = 10
UYVY = 11
V210 = 14
YUV422P8 = 20
YUV422P10 = 21


def uyvy(buffer: np.ndarray, width: int | None = None) -> Frame:
    """8-bit 4:2:2 Cb Y0 Cr Y1 ("UYVY", "2vuy"): uint8 rows of 2 x width bytes, (H, 2W) or (H, W, 2).

    ``width`` defaults to the row's bytes / 2; give it for rows with padding.
    """
    return Frame(buffer, UYVY, width if width is not None else _row_bytes(buffer) // 2)


def yuy2(buffer: np.ndarray, width: int | None = None) -> Frame:
    """8-bit 4:2:2 Y0 Cb Y1 Cr: uint8 rows of 2 x width bytes."""
    return Frame(buffer, YUY2, width if width is not None else _row_bytes(buffer) // 2)


def bgra(buffer: np.ndarray, width: int | None = None) -> Frame:
    """32-bit B G R A pixels: uint8 (H, W, 4) or (H, 4W) (read as limited-range Y'CbCr)."""
    return Frame(buffer, BGRA, width if width is not None else _row_bytes(buffer) // 4)


def v210(buffer: np.ndarray, width: int) -> Frame:
    """10-bit 4:2:2 "v210": uint8 or uint32 rows; ``width`` in pixels (rows are usually padded
    to 48 pixels, so the width cannot be told from the row length). Measured with 10-bit levels."""
    return Frame(buffer, V210, width)


def yuv422p(y: np.ndarray, cb: np.ndarray, cr: np.ndarray) -> Frame:
    """Planar Y'CbCr: Y (H, W) and Cb, Cr (H, W/2) planes of uint8, or uint16 holding 10-bit values.

    The library reads one buffer holding the Y, Cb and Cr planes one after another. Planes that
    already lie so (views of one C-contiguous buffer, see :func:`split_yuv422p`) are used in
    place; other planes are copied into one buffer. 4:2:0 chroma ((H/2, W/2), as decoders give)
    is accepted and copied with each chroma row serving two luma rows. uint8 planes are measured
    with 8-bit levels; uint16 planes (10-bit values) are read by the library's 8-bit reader as
    (v + 2) / 4.
    """
    if y.ndim != 2 or cb.ndim != 2 or cr.ndim != 2:
        raise ValueError("y, cb and cr must be 2-D planes")
    if not (y.dtype == cb.dtype == cr.dtype) or y.dtype not in (np.uint8, np.uint16):
        raise TypeError("y, cb and cr must all be uint8 or all uint16")
    h, w = y.shape
    if w % 2:
        raise ValueError("4:2:2 planes need an even width")
    if cb.shape != cr.shape:
        raise ValueError("cb and cr must have the same shape")
    if cb.shape == ((h + 1) // 2, w // 2):
        cb = np.repeat(cb, 2, axis=0)[:h]
        cr = np.repeat(cr, 2, axis=0)[:h]
    elif cb.shape != (h, w // 2):
        raise ValueError(f"chroma planes of {cb.shape} do not fit luma {y.shape} (4:2:2 or 4:2:0)")
    layout = YUV422P10 if y.dtype == np.uint16 else YUV422P8
    base = _one_buffer(y, cb, cr)
    if base is None:
        base = np.concatenate([y.ravel(), cb.ravel(), cr.ravel()])
    return Frame(base, layout, w, h)


def split_yuv422p(buffer: np.ndarray, width: int, height: int) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """Views (y, cb, cr) of a C-contiguous planar 4:2:2 buffer (for example a raw yuv422p frame)."""
    flat = buffer.reshape(-1)
    n = width * height
    if flat.size < 2 * n:
        raise ValueError(f"buffer holds {flat.size} samples, {width}x{height} 4:2:2 needs {2 * n}")
    half = width // 2
    return (
        flat[:n].reshape(height, width),
        flat[n : n + half * height].reshape(height, half),
        flat[n + half * height : 2 * n].reshape(height, half),
    )


def _one_buffer(y: np.ndarray, cb: np.ndarray, cr: np.ndarray) -> np.ndarray | None:
    """The single buffer behind three adjacent C-contiguous planes, or None."""
    if not (y.flags.c_contiguous and cb.flags.c_contiguous and cr.flags.c_contiguous):
        return None
    a, b, c = (p.__array_interface__["data"][0] for p in (y, cb, cr))
    if b != a + y.nbytes or c != b + cb.nbytes:
        return None
    base = y.base if y.base is not None else y
    while isinstance(base, np.ndarray) and base.base is not None and isinstance(base.base, np.ndarray):
        base = base.base
    if not isinstance(base, np.ndarray) or not base.flags.c_contiguous:
        return None
    start = base.__array_interface__["data"][0]
    if a < start or c + cr.nbytes > start + base.nbytes:
        return None
    flat = base.reshape(-1).view(np.uint8)
    out = flat[a - start : c + cr.nbytes - start]
    return out.view(y.dtype)


def _row_bytes(buffer: np.ndarray) -> int:
    if buffer.ndim == 1:
        return buffer.nbytes
    return int(np.prod(buffer.shape[1:])) * buffer.itemsize
