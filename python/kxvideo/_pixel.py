"""SDR-to-HDR conversion and deinterlacing on arrays."""

from __future__ import annotations

import numpy as np

from . import _core

_LAYOUTS = {"uyvy": 0, "v210": 1, "bgra": 2}


def _layout(name: str, allowed: tuple[str, ...]) -> int:
    if name not in allowed:
        raise ValueError(f"unknown layout {name!r} ({', '.join(allowed)})")
    return _LAYOUTS[name]


def _width(a: np.ndarray, code: int, width: int | None) -> int:
    if width is not None:
        return width
    row = a.nbytes if a.ndim == 1 else int(np.prod(a.shape[1:])) * a.itemsize
    return {0: row // 2, 1: row // 16 * 6, 2: row // 4}[code]


def _same_buffer(a: np.ndarray, b: np.ndarray) -> bool:
    return a.__array_interface__["data"][0] == b.__array_interface__["data"][0] and a.strides == b.strides


def _refuse_overlap(out: np.ndarray, inputs: tuple[np.ndarray | None, ...], in_place_ok: bool) -> None:
    for a in inputs:
        if a is None or not np.may_share_memory(out, a):
            continue
        if in_place_ok and _same_buffer(out, a) and out.shape == a.shape:
            continue
        raise ValueError("out overlaps an input" + (" (only the very same buffer is allowed)" if in_place_ok else ""))


def sdr_to_hdr(src: np.ndarray, to: str = "hlg", layout: str = "uyvy", *, luma_only: bool = False,
               sdr_white: float = 100.0, hdr_reference: float = 203.0, width: int | None = None,
               out: np.ndarray | None = None) -> np.ndarray:
    """BT.709 SDR to HLG (``to="hlg"``) or PQ (``to="pq"``) with BT.2020 colour.

    ``src``: "uyvy" uint8 (H, 2W) or "v210" rows (uint8 or uint32; ``width`` defaults to the row
    length, give it for padded rows). Returns ``out`` (a new array like ``src`` when None; may be
    ``src`` itself for an in-place conversion, but no other buffer overlapping it). ``luma_only``
    maps luma and keeps chroma.
    """
    code = _layout(layout, ("uyvy", "v210"))
    system = {"hlg": 0, "pq": 1}.get(to)
    if system is None:
        raise ValueError(f"unknown HDR system {to!r} (hlg or pq)")
    if out is None:
        out = np.empty_like(src)
    _refuse_overlap(out, (src,), in_place_ok=True)
    _core.sdr_to_hdr(src, out, code, system, luma_only, _width(src, code, width), sdr_white, hdr_reference)
    return out


def deinterlace(cur: np.ndarray, prev: np.ndarray | None = None, next: np.ndarray | None = None,
                layout: str = "uyvy", *, parity: int = 0, top_field_first: bool = True, spatial_check: bool = True,
                width: int | None = None, out: np.ndarray | None = None) -> np.ndarray:
    """Motion-adaptive, edge-directed deinterlacing of ``cur`` with its neighbours in time.

    Rows y with (y & 1) == (parity & 1) are kept, the others rebuilt. ``prev`` and ``next``
    default to ``cur``. Layouts: "uyvy" uint8 (H, 2W), "v210" rows, "bgra" uint8 (H, W, 4).
    ``out`` (a new array when None) must not overlap the inputs: the filter reads rows around the
    ones it writes.
    """
    code = _layout(layout, ("uyvy", "v210", "bgra"))
    if out is None:
        out = np.empty_like(cur)
    _refuse_overlap(out, (cur, prev, next), in_place_ok=False)
    _core.deinterlace_adaptive(out, cur, prev, next, code, _width(cur, code, width), 0 if spatial_check else 2,
                               parity, top_field_first)
    return out


_LINE_METHODS = {"double": (0, 0), "blend": (4, 0), "second-field": (5, 1)}


def deinterlace_lines(src: np.ndarray, method: str = "double", *, out: np.ndarray | None = None) -> np.ndarray:
    """Line doubling ("double": keep the first field), field blend ("blend") or keeping the
    second field ("second-field") of 32-bit pixels, uint8 (H, W, 4)."""
    if method not in _LINE_METHODS:
        raise ValueError(f"unknown method {method!r} ({', '.join(_LINE_METHODS)})")
    m, option = _LINE_METHODS[method]
    if out is None:
        out = np.empty_like(src)
    _refuse_overlap(out, (src,), in_place_ok=False)
    _core.deinterlace_lines(out, src, _width(src, 2, None), option, m)
    return out
