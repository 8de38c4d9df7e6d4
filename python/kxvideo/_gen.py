"""The test-signal generator into new numpy arrays."""

from __future__ import annotations

from typing import Sequence as Seq

import numpy as np

from . import _core

#: Pattern names (as the command-line tool spells them) and their codes.
PATTERNS: dict[str, int] = {
    "bars75": 0, "bars100": 1, "refbars75": 2, "refbars100": 3, "revbars75": 4, "revbars100": 5,
    "eightbars": 7, "flat": 10, "greyscale": 11, "lumaramp": 13, "pulseramp": 14, "multiburst": 20,
    "card-sweep": 21, "card-packets": 22, "gridstrip": 23, "crosshatch": 24, "dots": 25, "finegrid": 26,
    "circle": 27, "barswindow": 28, "black": 37, "white": 38, "yellow": 39, "cyan": 40, "green": 41,
    "magenta": 42, "red": 43, "blue": 44, "darkgrey": 45, "midgrey": 46, "lightgrey": 47, "noise": 48,
    "colournoise": 49, "gradient": 50, "hramp": 51, "clear": 52,
}  # fmt: skip


def _fourcc(code: str) -> int:
    return int.from_bytes(code.encode("ascii"), "big")


# format -> (biCompression, biBitCount, dtype, samples per pixel or None for v210 / planar)
_FORMATS: dict[str, tuple[int, int, type, int | None]] = {
    "uyvy": (0x59565955, 16, np.uint8, 2),
    "2vuy": (_fourcc("2vuy"), 16, np.uint8, 2),
    "yuy2": (0x32595559, 16, np.uint8, 2),
    "v210": (_fourcc("v210"), 20, np.uint8, None),
    "v216": (_fourcc("v216"), 32, np.uint16, 4),
    "v308": (_fourcc("v308"), 24, np.uint8, 3),
    "v408": (_fourcc("v408"), 32, np.uint8, 4),
    "bgra": (0, 32, np.uint8, 4),
    "bgr24": (0, 24, np.uint8, 3),
    "y420": (_fourcc("y420"), 12, np.uint8, None),
}


def generate(
    pattern: str | int,
    width: int = 1920,
    height: int = 1080,
    format: str = "uyvy",
    *,
    colour_space: str | None = None,
    brightness: int = 0,
    contrast: int = 0,
    hue: int = 0,
    saturation: int = 0,
    color: Seq[int] = (0, 0, 0),
    alpha: int = 255,
    adjust: bool = False,
) -> np.ndarray:
    """Draws a test signal into a new top-down frame (``videoGen``).

    ``pattern`` is a name of :data:`PATTERNS` or a code 0-52. Formats and the returned arrays:
    "uyvy", "2vuy", "yuy2" uint8 (H, 2W); "v210" uint8 (H, 128 x ceil(W / 48)); "v216" uint16
    (H, 2W); "v308" (H, 3W); "v408" and "bgra" uint8 (H, W, 4); "bgr24" (H, W, 3); "y420" uint8
    1-D (Y, Cb, Cr planes). Row 0 is the top of the picture. The keyword arguments fill the
    generator's parameter record (colour space "rgb" or "ycbcr" of ``color``, percent
    adjustments, degrees of hue, ``adjust`` selecting hue/saturation/lightness mode); with all at
    their defaults no parameter record is passed.
    """
    code = PATTERNS.get(pattern) if isinstance(pattern, str) else int(pattern)
    if code is None or not 0 <= code <= 255:
        raise ValueError(f"unknown pattern {pattern!r} (a code 0-52 or one of {', '.join(PATTERNS)})")
    try:
        compression, bits, dtype, per_pixel = _FORMATS[format]
    except KeyError:
        raise ValueError(f"unknown format {format!r} ({', '.join(_FORMATS)})") from None
    if width < 1 or height < 1:
        raise ValueError("width and height must be at least 1")
    size = _core.gen_frame_bytes(compression, bits, width, -height)
    if size == 0:
        raise ValueError(f"cannot generate {width}x{height} {format}")
    buf = np.zeros(size // np.dtype(dtype).itemsize, dtype)
    params = None
    if colour_space is not None or (brightness, contrast, hue, saturation, alpha, adjust) != (0, 0, 0, 0, 255, False) \
            or tuple(color) != (0, 0, 0):
        space = {"rgb": 0, "ycbcr": 1, None: 0 if format in ("bgra", "bgr24") else 1}[colour_space]
        params = (space, 1 if adjust else 0, alpha, brightness, contrast, hue, saturation, tuple(int(c) for c in color))
    _core.gen_draw(buf, compression, bits, width, -height, width, height, code, params, False, (0, 0))
    if format == "y420":
        return buf
    if per_pixel in (3, 4) and format not in ("v308", "v216"):
        return buf.reshape(height, width, per_pixel)
    return buf.reshape(height, -1)
