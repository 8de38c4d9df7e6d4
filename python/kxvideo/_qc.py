"""Quality control of single frames and of sequences."""

from __future__ import annotations

from . import _core
from ._frames import Frame
from ._record import QcRecord


def qc(frame: Frame, previous: Frame | None = None, settings: QcRecord | None = None) -> QcRecord:
    """Measures one picture (``kxqcVideoFrame``), against ``previous`` when given.

    ``settings`` is a record whose ``disable`` bytes, thresholds, ``samplingPercent``, ``roi*`` and
    ``pqCoded`` apply; it is not changed. Returns a new record. The GIL is released during the
    analysis, so threads measuring different frames run in parallel.
    """
    record = settings.copy() if settings is not None else QcRecord()
    _core.qc_frame(frame, previous, record.array)
    return record


class Sequence:
    """Quality control of one stream, fed frame by frame (``kxqcThreadedOpen`` and friends).

    ``push(frame)`` analyses the frame against the previous one pushed and returns that frame's
    record with the windowed verdicts (flash window, frozen and scene-change runs, cadence,
    change spikes). The sequence keeps a reference to the last frame; do not overwrite its
    buffer before pushing the next frame (decode into a new array per frame). ``reset()`` starts
    the history again. A sequence serves one stream; calls on it are serialised.
    """

    def __init__(self, settings: QcRecord | None = None) -> None:
        self._ctx = _core.SequenceContext()
        self._record = settings.copy() if settings is not None else QcRecord()
        self._previous: Frame | None = None
        self.frames = 0

    def push(self, frame: Frame) -> QcRecord:
        """Analyses the next frame of the stream; returns its record (a copy)."""
        self._ctx.analyse(frame, self._previous, self._record.array)
        self._previous = frame
        self.frames += 1
        return self._record.copy()

    def reset(self) -> None:
        """The next frame starts a new sequence (all history restarts)."""
        self._previous = None

    def close(self) -> None:
        """Releases the library context; later pushes raise kxvideo.Error."""
        self._ctx.close()
        self._previous = None

    def __enter__(self) -> "Sequence":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()


def set_threads(threads: int) -> None:
    """Caps the threads one library call may use (0: every processor, the default). Set 1 in each
    process when several processes share the machine, one analysis each, before its first
    analysis: the library's worker pool keeps the size it had at its first use."""
    _core.set_config("KXVideo", "Threads", threads)
