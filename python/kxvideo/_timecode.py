"""Timecodes, VITC lines and RP 215 film-transfer packets.

A timecode is given as text "HH:MM:SS:FF" (";" before the frames also accepted) or as the BCD
word 0xHHMMSSFF; results carry both. A rate is a timecode-format word or one of the names of
:data:`RATES`.
"""

from __future__ import annotations

import re
from typing import Any, NamedTuple

import numpy as np

from . import _core

#: Rate names and their timecode-format words.
RATES: dict[str, int] = {
    "24": 1, "30": 2, "29.97df": 4, "29.97": 8, "23.976": 16, "59.94": 32, "60": 64, "25": 128, "50": 132,
}  # fmt: skip

_TC = re.compile(r"^(\d\d):(\d\d):(\d\d)[:;.](\d\d)$")


def rate_word(rate: int | str) -> int:
    """The timecode-format word of a rate name or word."""
    if isinstance(rate, str):
        try:
            return RATES[rate]
        except KeyError:
            raise ValueError(f"unknown rate {rate!r} ({', '.join(RATES)})") from None
    if _core.timecode_frame_count(rate) == 0:
        raise ValueError(f"unknown timecode format {rate}")
    return int(rate)


def bcd(timecode: str | int) -> int:
    """The BCD word 0xHHMMSSFF of "HH:MM:SS:FF" (an int is returned as it is)."""
    if isinstance(timecode, int):
        return timecode
    m = _TC.match(timecode)
    if not m:
        raise ValueError(f"bad timecode {timecode!r} (use HH:MM:SS:FF)")
    word = 0
    for part in m.groups():
        word = (word << 8) | (int(part[0]) << 4) | int(part[1])
    return word


def text(word: int) -> str:
    """ "HH:MM:SS:FF" of a BCD word."""
    return ":".join(f"{(word >> s) & 0xFF:02x}" for s in (24, 16, 8, 0))


class VitcWord(NamedTuple):
    """A VITC word read from a line: ``valid`` when its sync bits and CRC are right."""

    valid: bool
    timecode: str | None
    bcd: int | None
    user_bits: int


# layout name -> (layout code, bytes per pixel or None for v210)
_VITC_LAYOUTS = {"uyvy": 2, "rgb24": 3, "bgra": 4, "rgba": 5, "v210": 6}


def _vitc_layout(layout: str) -> int:
    try:
        return _VITC_LAYOUTS[layout]
    except KeyError:
        raise ValueError(f"unknown VITC layout {layout!r} ({', '.join(_VITC_LAYOUTS)})") from None


def vitc_encode(frame: np.ndarray, row: int, timecode: str | int, user_bits: int = 0, rate: int | str = "25",
                layout: str = "uyvy", width: int | None = None) -> None:
    """Writes the VITC word into row ``row`` of ``frame`` and the rows 1, 3 and 4 below it, in place.

    ``frame`` is (H, row bytes) with rows exactly one line apart (C-contiguous): "uyvy" 2 bytes
    per pixel, "rgb24" 3, "bgra"/"rgba" 4, "v210" 16 bytes per 6 pixels. ``width`` defaults to
    the row length in pixels and must be at least 702. Raises ValueError when the timecode is not
    valid for the rate.
    """
    code = _vitc_layout(layout)
    if width is None:
        width = _pixels(frame, code)
    if not _core.vitc_encode(frame, row, code, width, bcd(timecode), user_bits, rate_word(rate)):
        raise ValueError(f"VITC not written: {timecode!r} is not a timecode of rate {rate!r}, or fewer than 702 pixels")


def vitc_decode(line: np.ndarray, rate: int | str = "25", layout: str = "uyvy",
                width: int | None = None) -> VitcWord | None:
    """Reads a VITC word from one line (a 1-D row); None when no word was found."""
    code = _vitc_layout(layout)
    if width is None:
        width = _pixels(line, code)
    valid, tc, ub = _core.vitc_decode(line, code, width, rate_word(rate))
    if not valid and tc == 0xFFFFFFFF and ub == 0xFFFFFFFF:
        return None
    have_tc = tc != 0xFFFFFFFF
    return VitcWord(bool(valid), text(tc) if have_tc else None, tc if have_tc else None, ub)


def _pixels(a: np.ndarray, code: int) -> int:
    row = a.nbytes if a.ndim == 1 else int(np.prod(a.shape[1:])) * a.itemsize
    return row // 16 * 6 if code == 6 else row // {2: 2, 3: 3, 4: 4, 5: 4}[code]


Rp215Frame = _core.Rp215Frame


def rp215_decode(words: np.ndarray | bytes, fourcc: int | str = 0) -> dict[str, Any] | None:
    """Searches a word stream for an RP 215 packet and decodes it; None when none was found.

    ``fourcc`` picks the reader: "v210" (or "gbrg") reads the Y samples of v210 words, "2vuy" or
    "UYVY" the Y bytes of a Cb Y Cr Y stream, anything else (0) raw words. The result holds the
    frame fields (timecode1, userBits1, ... as BCD words), the film-transfer fields (label1 ...,
    number1 ..., rateA ...) and ``raw``, the copy of the packet. The library decodes the label
    blocks 32 and 48 only when they differ from the last ones decoded in the process, so the
    package keeps one film-transfer record for the process and labels carry over from packet to
    packet. Input shorter than the decoder's largest read (32768 bytes) is read from a
    zero-padded copy.
    """
    if isinstance(fourcc, str):
        fourcc = int.from_bytes(fourcc.encode("ascii"), "big")
    if isinstance(words, (bytes, bytearray, memoryview)):
        words = np.frombuffer(words, np.uint8)
    return _core.rp215_decode(words, fourcc)


def rp215_encode(frame: dict[str, Any], film: dict[str, Any] | None = None, rate: int | str = "24",
                 v210: bool = False) -> bytes:
    """Builds the RP 215 packet of a frame's codes and a film-transfer record.

    ``frame`` keys: frameIndex, timecode1, userBits1, timecode2, userBits2 (timecodes as text or
    BCD), filmWord, filmWordExtra, metadataFlags, sourceFlags. ``film`` keys: label1 ... label14,
    digitString (text), number1 ... number6, rateA, rateB, rateC. Returns 888 bytes of raw words,
    or 600 bytes of "v210" words. Raises kxvideo.Error with the library's warning when a
    timecode is not valid for the rate.
    """
    f = Rp215Frame()
    for key, value in frame.items():
        if not hasattr(f, key):
            raise ValueError(f"unknown frame field {key!r}")
        setattr(f, key, bcd(value) if key.startswith("timecode") else int(value))
    return _core.rp215_encode(rate_word(rate), v210, f, dict(film or {}))
