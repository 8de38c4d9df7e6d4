"""The event layer (kxvideo.Events): planted defects in real pictures give the events the rules
describe, equal to the C calls on the same records; limits, kinds and misuse."""

from __future__ import annotations

import ctypes

import numpy as np
import pytest

import kxvideo
from conftest import photo, rgb_to_uyvy

BLACK = 3  # first planted black frame


@pytest.fixture(scope="module")
def clip() -> list[np.ndarray]:
    """Twelve UYVY frames of a photograph panning right by 4 pixels a frame; frames 3-5 black."""
    pic = rgb_to_uyvy(photo("astronaut.png")[:256, :400])
    frames = [np.ascontiguousarray(np.roll(pic, 8 * i, axis=1)) for i in range(12)]
    black = np.tile(np.array([128, 16], np.uint8), (256, 400))
    for i in range(BLACK, BLACK + 3):
        frames[i] = black
    return frames


@pytest.fixture(scope="module")
def records(clip) -> list[kxvideo.QcRecord]:
    seq = kxvideo.Sequence()
    return [seq.push(kxvideo.uyvy(f)) for f in clip]


def run(records, rules="broadcast", limits=None, frames=None, threads=1) -> list[kxvideo.Event]:
    ev = kxvideo.Events(rules, 25)
    ev.set_threads(threads)
    for name, value in (limits or {}).items():
        ev.set_limit(name, value)
    out = []
    for i, r in enumerate(records):
        cur = kxvideo.uyvy(frames[i]) if frames else None
        prev = kxvideo.uyvy(frames[i - 1]) if frames and i else None
        out += ev.push(r, i, cur, prev)
    return out + ev.finish()


def spans(events, kind):
    return [(e.first_frame, e.last_frame) for e in events if e.kind == kind]


@pytest.mark.parametrize("rules, limits, black", [
    ("strict", None, [(BLACK, BLACK + 2)]),  # every finding of the record
    ("broadcast", None, []),  # three frames are shorter than black.minSeconds (1 s at 25 fps)
    ("broadcast", {"black.minSeconds": 0.1}, [(BLACK, BLACK + 2)]),
])  # fmt: skip
def test_planted_black_frames_follow_the_rules(records, rules, limits, black):
    events = run(records, rules, limits)
    assert spans(events, "black") == black
    for e in events:
        if e.kind == "black":
            assert e.severity == kxvideo.FAILURE and e.frames == 3


def test_events_equal_the_c_calls(clib, clip, records):
    p, u32, u64 = ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint64
    clib.kxqcEventsOpen.restype = p
    clib.kxqcEventsOpen.argtypes = [ctypes.c_char_p, u32, u32]
    clib.kxqcEventsPush.argtypes = [p, p, u64, p, p]
    clib.kxqcEventsFinish.argtypes = [p]
    clib.kxqcEventsNext.argtypes = [p, p]
    clib.kxqcEventsClose.argtypes = [p]
    surfaces = [clib.kxCreateSurface(11, 400, 256, 800, f.__array_interface__["data"][0]) for f in clip]
    ctx = clib.kxqcEventsOpen(b"strict", 25, 1)
    expect = []
    buf = ctypes.create_string_buffer(256)

    def drain():
        while clib.kxqcEventsNext(ctx, buf) == 1:
            kind, severity, first, last = np.frombuffer(buf.raw[:24], np.uint32)[:2].tolist() + \
                np.frombuffer(buf.raw[8:24], np.uint64).tolist()
            value = np.frombuffer(buf.raw[24:32], np.float64)[0]
            expect.append((kind, severity, first, last, value, buf.raw[128:].split(b"\0")[0].decode()))

    for i, r in enumerate(records):
        rec = ctypes.create_string_buffer(r.array.tobytes(), len(r.array.tobytes()))
        assert clib.kxqcEventsPush(ctx, rec, i, surfaces[i], surfaces[i - 1] if i else None) == 0
        drain()
    clib.kxqcEventsFinish(ctx)
    drain()
    clib.kxqcEventsClose(ctx)
    for s in surfaces:
        clib.kxReleaseSurface(s)
    got = [(kxvideo.EVENT_KINDS[e.kind].kind, e.severity, e.first_frame, e.last_frame, e.value, e.detail)
           for e in run(records, "strict", frames=clip)]
    assert got == expect and expect


def test_kinds_and_limits_tables():
    assert kxvideo.EVENT_KINDS["black"].kind == 1 and kxvideo.EVENT_KINDS["scene"].label == "scene change"
    assert {k for k, v in kxvideo.EVENT_KINDS.items() if v.severity == kxvideo.FAILURE} == {
        "black", "white", "frozen", "flash", "dropout", "stuck", "decode-error", "truncated"}
    # ffmpeg's blackdetect default picture ratio 0.98; ours 1.0 s.
    assert kxvideo.EVENT_LIMITS["black.pictureRatio"].default == 0.98
    ev = kxvideo.Events()
    ev.set_limit("black.minSeconds", 2.5)
    assert ev.limit("black.minSeconds") == 2.5


def test_threads_change_no_event(clip, records):
    # Surfaces given: the photosensitivity analyser and the pixel searches run on the threads.
    limits = {"black.minSeconds": 0.1}
    one = run(records, limits=limits, frames=clip)
    assert spans(one, "black") == [(BLACK, BLACK + 2)]
    for threads in (3, 0):
        assert [e.to_dict() for e in run(records, limits=limits, frames=clip, threads=threads)] == \
            [e.to_dict() for e in one]


def test_a_kind_switched_off_makes_no_events(records):
    ev = kxvideo.Events("strict", 25)
    ev.enable("black", False)
    events = [e for i, r in enumerate(records) for e in ev.push(r, i)] + ev.finish()
    assert spans(events, "black") == []


def test_file_events_come_out_at_finish():
    ev = kxvideo.Events()
    ev.add_file_event("truncated", 41, "the file ends inside frame 42")
    (e,) = ev.finish()
    assert (e.kind, e.first_frame, e.last_frame, e.detail) == ("truncated", 41, 41, "the file ends inside frame 42")


@pytest.mark.parametrize("misuse, error", [
    (lambda ev, r: ev.set_limit("black.noSuchLimit", 1.0), kxvideo.Error),
    (lambda ev, r: ev.set_limit("black.minSeconds", float("nan")), kxvideo.Error),
    (lambda ev, r: ev.enable("nosuchkind"), ValueError),
    (lambda ev, r: (ev.push(r, 5), ev.push(r, 5)), kxvideo.Error),  # the index must increase
    (lambda ev, r: (ev.finish(), ev.push(r, 0)), kxvideo.Error),
    (lambda ev, r: (ev.close(), ev.push(r, 0)), kxvideo.Error),
])  # fmt: skip
def test_misuse_raises(records, misuse, error):
    with pytest.raises(error):
        misuse(kxvideo.Events(), records[0])


def test_unknown_rules_are_refused():
    with pytest.raises(ValueError, match="rules"):
        kxvideo.Events("lenient")
