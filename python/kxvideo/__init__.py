"""KXVideo for Python: quality control, metrics, test signals, timecodes and pixel operations
on numpy arrays, over the library libkxvideo.so.

Buffers are used in place when each row is one run of bytes (C-contiguous arrays and slices of
their rows and columns); arrays with gaps inside rows are refused with ValueError. Every library
call releases the GIL. A failing call raises :class:`Error` carrying the library's log lines of
that call; log lines of successful calls go to the logger "kxvideo". Importing the package
installs the library's log sink for the whole process.
"""

from __future__ import annotations

from . import _core
from . import std
from ._errors import Error
from ._events import EVENT_KINDS, EVENT_LIMITS, FAILURE, WARNING, Event, EventKind, EventLimit, Events
from ._frames import Frame, bgra, split_yuv422p, uyvy, v210, yuv422p, yuy2
from ._gen import PATTERNS, generate
from ._metrics import PLANE_METRICS, analyze, ms_ssim, mse, psnr, ssim
from ._pixel import deinterlace, deinterlace_lines, sdr_to_hdr
from ._qc import Sequence, qc, set_threads
from ._record import RECORD_DTYPE, QcGroup, QcRecord
from ._timecode import RATES, VitcWord, bcd, rate_word, rp215_decode, rp215_encode, text, vitc_decode, vitc_encode

__version__: str = _core.version()
version = _core.version
cpu_features = _core.cpu_features
set_cpu_mask = _core.set_cpu_mask


__all__ = [
    "Error", "Frame", "QcRecord", "QcGroup", "RECORD_DTYPE", "Sequence", "qc",
    "Events", "Event", "EventKind", "EventLimit", "EVENT_KINDS", "EVENT_LIMITS", "WARNING", "FAILURE", "std",
    "set_threads",
    "uyvy", "v210", "yuy2", "bgra", "yuv422p", "split_yuv422p",
    "mse", "psnr", "ssim", "ms_ssim", "analyze", "PLANE_METRICS",
    "generate", "PATTERNS", "sdr_to_hdr", "deinterlace", "deinterlace_lines",
    "vitc_encode", "vitc_decode", "VitcWord", "rp215_encode", "rp215_decode", "bcd", "text", "rate_word", "RATES",
    "version", "cpu_features", "set_cpu_mask",
]  # fmt: skip
