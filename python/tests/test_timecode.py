"""VITC lines, timecode text and RP 215 packets."""

from __future__ import annotations

import ctypes
import logging

import numpy as np
import pytest

import kxvideo
from conftest import ptr


@pytest.mark.parametrize("layout, bpp, tc, rate", [
    ("uyvy", 2, "10:00:00:00", "25"),
    ("uyvy", 2, "23:59:59:29", "29.97df"),
    ("rgb24", 3, "01:02:03:23", "24"),
    ("bgra", 4, "12:34:56:24", "25"),
    ("v210", None, "00:00:01:29", "30"),
])  # fmt: skip
def test_vitc_round_trip_and_c_decode(clib, layout, bpp, tc, rate):
    width = 720
    row_bytes = width * bpp if bpp else 1920
    frame = np.zeros((10, row_bytes), np.uint8)
    kxvideo.vitc_encode(frame, 3, tc, 0xDEADBEEF, rate, layout, width)
    for row in (3, 4, 6, 7):  # the line and the lines 1, 3 and 4 below it
        word = kxvideo.vitc_decode(frame[row], rate, layout, width)
        assert word == kxvideo.VitcWord(True, tc, kxvideo.bcd(tc), 0xDEADBEEF)
    assert not frame[5].any() and not frame[:3].any()
    # The C decoder reads the same line.
    out_tc, out_ub = ctypes.c_uint32(), ctypes.c_uint32()
    fmt = ctypes.c_uint32(kxvideo.rate_word(rate))
    code = {"uyvy": 2, "rgb24": 3, "bgra": 4, "v210": 6}[layout]
    assert clib.vitcDecode(ptr(frame[3]), code, width, ctypes.byref(out_tc), ctypes.byref(out_ub),
                           ctypes.byref(fmt)) == 1
    assert (out_tc.value, out_ub.value) == (kxvideo.bcd(tc), 0xDEADBEEF)


def test_vitc_line_image_follows_its_bit_cells():
    """27 black samples, then 90 bits of 8 (even bits) or 7 (odd bits) samples each; every
    group of ten bits starts with the sync pair 1, 0 (SMPTE 12M)."""
    frame = np.zeros((5, 1440), np.uint8)
    kxvideo.vitc_encode(frame, 0, "00:00:00:00", 0, "25")
    luma = frame[0, 1::2].astype(int)
    assert (luma[:27] < 64).all()
    starts = 27 + np.cumsum([0] + [8 if i % 2 == 0 else 7 for i in range(89)])
    bits = [int(luma[s + 3] > 100) for s in starts]
    for group in range(9):
        assert bits[10 * group : 10 * group + 2] == [1, 0], group


@pytest.mark.parametrize("call, text", [
    (lambda f: kxvideo.vitc_encode(f, 0, "00:00:00:25", 0, "25"), "not a timecode"),
    (lambda f: kxvideo.vitc_encode(f, 6, "00:00:00:00", 0, "25"), "4 lines below"),
    (lambda f: kxvideo.vitc_encode(f.reshape(5, 2880), 0, "00:00:00:00", 0, "25", width=720), "bytes apart"),
    (lambda f: kxvideo.vitc_encode(f, 0, "0:00:00:00", 0, "25"), "bad timecode"),
    (lambda f: kxvideo.vitc_encode(f, 0, "00:00:00:00", 0, "26"), "unknown rate"),
    (lambda f: kxvideo.vitc_encode(f, 0, "00:00:00:00", 0, "25", "yuv"), "unknown VITC layout"),
])  # fmt: skip
def test_vitc_errors(call, text):
    frame = np.zeros((10, 1440), np.uint8)
    with pytest.raises(ValueError, match=text):
        call(frame)
    assert not frame.any()


def test_blank_line_has_no_word():
    assert kxvideo.vitc_decode(np.zeros(1440, np.uint8)) is None


@pytest.mark.parametrize("text, word", [("10:59:30:24", 0x10593024), ("00:00:00;00", 0), ("23:59:59:29", 0x23595929)])
def test_timecode_text(text, word):
    assert kxvideo.bcd(text) == word
    assert kxvideo.text(word) == text.replace(";", ":")


@pytest.mark.parametrize("v210", [False, True])
def test_rp215_round_trip(v210):
    """Both word formats in turn: the second packet repeats the label blocks of the first, which
    the library then does not decode again; the labels must still come back."""
    frame = {"timecode1": "01:00:00:12", "userBits1": 0x11223344, "timecode2": "02:30:00:00", "frameIndex": 77}
    film = {"label1": "ROLL42", "label2": "CAM-A", "number1": 7}
    packet = kxvideo.rp215_encode(frame, film, rate="24", v210=v210)
    assert len(packet) == (600 if v210 else 888)
    decoded = kxvideo.rp215_decode(packet, "v210" if v210 else 0)
    assert decoded is not None
    assert decoded["timecode1"] == kxvideo.bcd("01:00:00:12") and decoded["userBits1"] == 0x11223344
    assert decoded["timecode2"] == kxvideo.bcd("02:30:00:00")
    assert decoded["label1"] == "ROLL42" and decoded["label2"] == "CAM-A"


def test_rp215_error_carries_the_library_log():
    with pytest.raises(kxvideo.Error) as info:
        kxvideo.rp215_encode({"timecode1": "00:00:00:24"}, rate="24")  # frames 24 at 24 fps
    assert "rp215Encode failed" in str(info.value)
    assert info.value.log and all("WARNING(" in line for line in info.value.log)
    assert info.value.log[0] in str(info.value)


def test_log_of_calls_that_succeed_goes_to_the_logger(caplog):
    with caplog.at_level(logging.DEBUG, logger="kxvideo"):
        kxvideo.rp215_decode(np.zeros(100, np.uint8))
    assert all(r.name == "kxvideo" for r in caplog.records)


def test_rp215_decoder_finds_nothing_in_zeros():
    assert kxvideo.rp215_decode(bytes(64)) is None
