"""Events of a stream from its records (``kxvideo/qc_events.h``): the same events as
``kxvideo qc``, each with its kind, frames, severity, measured value against its limit, and where
in the picture it lies."""

from __future__ import annotations

from dataclasses import asdict, dataclass
from fractions import Fraction
from typing import Any

from . import _core
from ._frames import Frame
from ._record import QcRecord

WARNING, FAILURE = 1, 2
_WHERE = {0: "none", 1: "region", 2: "lines", 3: "points"}


@dataclass(frozen=True)
class EventKind:
    kind: int
    key: str  # "black": the name used everywhere (limits, --fail-on, JSON)
    label: str  # "black", "scene change"
    severity: int  # WARNING or FAILURE


@dataclass(frozen=True)
class EventLimit:
    name: str  # "black.minSeconds"
    default: float
    unit: str
    help: str
    source: str  # where the default comes from


@dataclass(frozen=True)
class Event:
    kind: str
    severity: int
    first_frame: int  # inclusive
    last_frame: int
    value: float  # the measure that broke the limit (its largest over the event)
    limit: float  # the limit it broke; 0 where the kind has none
    where: str  # "none", "region", "lines" or "points"
    region: tuple[int, int, int, int]  # left, top, width, height (lines: columns and lines)
    points: tuple[tuple[int, int], ...]
    detail: str

    @property
    def frames(self) -> int:
        return self.last_frame - self.first_frame + 1

    def to_dict(self) -> dict[str, Any]:
        return asdict(self)


#: Every event kind by key.
EVENT_KINDS: dict[str, EventKind] = {k[1]: EventKind(*k) for k in _core.event_kinds()}
#: Every limit of the broadcast rules by name, with its default and source.
EVENT_LIMITS: dict[str, EventLimit] = {l[0]: EventLimit(*l) for l in _core.event_limits()}


def _event(d: dict[str, Any]) -> Event:
    return Event(d["kind"], d["severity"], d["first_frame"], d["last_frame"], d["value"], d["limit"],
                 _WHERE.get(d["where_type"], "none"), tuple(d["region"]), tuple(tuple(p) for p in d["points"]),
                 d["detail"])


class Events:
    """The event layer of one stream (``kxqcEventsOpen`` and friends).

    ``rules`` is "broadcast" (durations in seconds of ``rate``, limits by name) or "strict" (every
    finding of the record). Push each frame's record in display order, with the frame and the
    previous frame when the rules that need pixels (stuck pixels, gamut, partial-width dropouts,
    the photosensitivity analyser, the cut histogram test) should run; :meth:`push` returns the
    events that closed with that frame, :meth:`finish` the rest. Events never change once returned.
    Calls release the GIL and are serialised per stream.
    """

    def __init__(self, rules: str = "broadcast", rate: Fraction | float | tuple[int, int] = 25) -> None:
        if isinstance(rate, tuple):
            num, den = rate
        else:
            r = Fraction(rate).limit_denominator(1001)
            num, den = r.numerator, r.denominator
        self._ctx = _core.EventContext(rules, num, den)

    def set_limit(self, name: str, value: float) -> None:
        """Sets a limit of the broadcast rules (:data:`EVENT_LIMITS`); kxvideo.Error for an unknown name."""
        self._ctx.set_limit(name, value)

    def limit(self, name: str) -> float:
        return self._ctx.limit(name)

    def enable(self, kind: str | int, on: bool = True) -> None:
        """Switches a kind on or off; events of a kind that is off are never made."""
        self._ctx.enable(kind, on)

    def set_threads(self, threads: int) -> None:
        """Threads of a push's picture work (``kxqcEventsSetThreads``): 1, the default, runs it on
        the calling thread, 0 on every processor the process may use. The events do not change."""
        self._ctx.set_threads(threads)

    def push(self, record: QcRecord, frame_index: int, frame: Frame | None = None,
             previous: Frame | None = None) -> list[Event]:
        """Adds one frame's record (as :class:`kxvideo.Sequence` returned it); frame indices must increase."""
        return [_event(d) for d in self._ctx.push(record.array, frame_index, frame, previous)]

    def add_file_event(self, kind: str | int, frame_index: int, detail: str = "") -> None:
        """A file-level event (metadata, decode-error, truncated) at ``frame_index``."""
        self._ctx.add_file_event(kind, frame_index, detail)

    def finish(self) -> list[Event]:
        """Ends the stream: open runs are closed and judged. Later pushes raise kxvideo.Error."""
        return [_event(d) for d in self._ctx.finish()]

    def close(self) -> None:
        self._ctx.close()

    def __enter__(self) -> "Events":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()
