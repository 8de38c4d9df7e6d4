"""Full-reference metrics between a reference and a test picture.

Plane metrics take two 2-D planes of the same shape, dtype (uint8 or uint16) and row stride and
return a float: :func:`mse`, :func:`psnr` (dB), :func:`ssim`, :func:`ms_ssim`. They come from one
table in the compiled module; :data:`PLANE_METRICS` maps each name to its function, so metric
families added later join the same mapping.
"""

from __future__ import annotations

from typing import Callable

import numpy as np

from . import _core

mse = _core.mse
psnr = _core.psnr
ssim = _core.ssim
ms_ssim = _core.ms_ssim

#: Plane metrics by name.
PLANE_METRICS: dict[str, Callable[[np.ndarray, np.ndarray], float]] = {
    "mse": mse, "psnr": psnr, "ssim": ssim, "ms_ssim": ms_ssim,
}  # fmt: skip


def analyze(ref: np.ndarray, test: np.ndarray, layout: str = "uyvy", width: int | None = None,
            metrics: tuple[str, ...] = ("psnr", "ssim", "ms_ssim"), gaussian: bool = False) -> dict[str, tuple]:
    """PSNR, SSIM and MS-SSIM per plane of two packed pictures (``kxVideoAnalyze``).

    Layouts: "rgb24", "rgba32" (uint8, planes R, G, B), "uyvy" (uint8, planes Y, Cb, Cr), "rgb48",
    "rgba64", "uyvy16" (uint16), "v210" (uint32 words). Returns {metric: (plane 1, 2, 3)}; a plane a
    metric cannot measure (MS-SSIM under 176 samples) gives a non-finite value. ``gaussian``
    selects the 11 x 11 Gaussian SSIM window.
    """
    flags = 0
    for m in metrics:
        flags |= {"psnr": _core.ANALYZE_PSNR, "ssim": _core.ANALYZE_SSIM_GAUSSIAN if gaussian else _core.ANALYZE_SSIM,
                  "ms_ssim": _core.ANALYZE_MSSSIM}[m]
    if width is None:
        row = int(np.prod(ref.shape[1:])) * ref.itemsize
        per = {"rgb24": 3, "rgba32": 4, "uyvy": 2, "rgb48": 6, "rgba64": 8, "uyvy16": 4}
        width = row // 16 * 6 if layout == "v210" else row // per.get(layout, 1)
    return _core.analyze_packed(ref, test, layout, width, flags)
