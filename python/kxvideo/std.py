"""The standard quality metrics, as the published definitions and the usual peer tools compute
them (``kxvideo/metrics_std.h``), beside the library's own :func:`kxvideo.ssim` and
:func:`kxvideo.ms_ssim`.

Each call takes two 2-D planes of equal shape, dtype (uint8 or uint16) and row stride.
``bit_depth`` gives the peak 2^bit_depth - 1: 8 for uint8 (the default), 9 to 16 for uint16
samples holding the value in their low bits (the default 16; pass 10 for 10-bit video). A plane
too small for the metric raises :class:`kxvideo.Error`.
"""

from __future__ import annotations

from . import _core

psnr = _core.std_psnr
ssim = _core.std_ssim
ssim_blocks = _core.std_ssim_blocks
ms_ssim = _core.std_ms_ssim
sse = _core.std_sse
ssim_and_ms_ssim = _core.std_ssim_and_ms_ssim
psnr_from_mse = _core.std_psnr_from_mse

__all__ = ["psnr", "ssim", "ssim_blocks", "ms_ssim", "sse", "ssim_and_ms_ssim", "psnr_from_mse"]
