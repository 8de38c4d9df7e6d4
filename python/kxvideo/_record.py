"""QcRecord: the quality-control record as a Python object over the C record's bytes.

The layout comes from the compiled module, which takes every offset from the public header
(``offsetof``), so the numpy dtype here always matches ``QCRECORD``. Field names are the header's,
so the C documentation of each field applies unchanged.
"""

from __future__ import annotations

from typing import Any, Iterable, Iterator

import numpy as np

from . import _core


def _build_dtype() -> tuple[np.dtype, dict[str, list[str]]]:
    groups: dict[str, dict[str, Any]] = {}
    top_names: list[str] = []
    top_formats: list[Any] = []
    top_offsets: list[int] = []
    order: list[str] = []
    for kind, group, name, offset, size_or_type, count in _core.record_layout():
        if kind == "group":
            groups[group] = {"offset": offset, "size": size_or_type, "names": [], "formats": [], "offsets": []}
            order.append(group)
        elif kind == "field":
            g = groups[group]
            g["names"].append(name)
            g["formats"].append(size_or_type if count == 1 else (size_or_type, (count,)))
            g["offsets"].append(offset - g["offset"])
        else:
            order.append(name)
            groups[name] = {"scalar": (size_or_type if count == 1 else (size_or_type, (count,))), "offset": offset}
    fields: dict[str, list[str]] = {}
    for name in order:
        g = groups[name]
        top_names.append(name)
        top_offsets.append(g["offset"])
        if "scalar" in g:
            top_formats.append(g["scalar"])
        else:
            fields[name] = g["names"]
            top_formats.append(
                np.dtype({"names": g["names"], "formats": g["formats"], "offsets": g["offsets"], "itemsize": g["size"]})
            )
    dtype = np.dtype(
        {"names": top_names, "formats": top_formats, "offsets": top_offsets, "itemsize": _core.RECORD_SIZE}
    )
    return dtype, fields


#: numpy dtype of one QCRECORD (2312 bytes); ``np.zeros(n, RECORD_DTYPE)`` holds n records.
RECORD_DTYPE, _GROUP_FIELDS = _build_dtype()


def _leaves(array: np.ndarray) -> Iterator[np.ndarray]:
    """Every numeric field of a structured array, depth first."""
    if array.dtype.names is None:
        yield array
        return
    for name in array.dtype.names:
        yield from _leaves(array[name])


def _plain(value: np.ndarray) -> Any:
    return value.item() if value.ndim == 0 else value.tolist()


class QcGroup:
    """One check group of a record (``record.frozenFrame``); fields read and write through."""

    __slots__ = ("_name", "_view")

    def __init__(self, name: str, view: np.ndarray) -> None:
        object.__setattr__(self, "_name", name)
        object.__setattr__(self, "_view", view)

    def __getattr__(self, field: str) -> Any:
        try:
            return _plain(self._view[field])
        except (ValueError, KeyError):
            raise AttributeError(f"{self._name} has no field {field!r}") from None

    def __setattr__(self, field: str, value: Any) -> None:
        if field not in _GROUP_FIELDS[self._name]:
            raise AttributeError(f"{self._name} has no field {field!r}")
        self._view[field] = value

    def __dir__(self) -> list[str]:
        return list(_GROUP_FIELDS[self._name])

    def to_dict(self) -> dict[str, Any]:
        return {f: _plain(self._view[f]) for f in _GROUP_FIELDS[self._name]}

    def __repr__(self) -> str:
        return f"QcGroup({self._name}, {self.to_dict()})"


class QcRecord:
    """The quality-control record of one picture (``QCRECORD``).

    Check groups are attributes (``r.blackFrame.status``, ``r.luma.mean``), top-level numbers
    too (``r.rowsAnalysed``, ``r.samplingPercent``). A record handed to :func:`kxvideo.qc` or a
    :class:`kxvideo.Sequence` carries the settings: ``disable`` bytes, thresholds (0 = default),
    ``samplingPercent``, ``roi*`` and ``pqCoded``. ``array`` is the record as a 0-d numpy array of
    :data:`RECORD_DTYPE`, the bytes the library reads and writes.
    """

    __slots__ = ("array",)

    def __init__(self, array: np.ndarray | None = None) -> None:
        if array is None:
            array = np.zeros((), RECORD_DTYPE)
        elif array.dtype != RECORD_DTYPE or array.shape != ():
            raise ValueError("QcRecord needs a 0-d array of RECORD_DTYPE")
        object.__setattr__(self, "array", array)

    def __getattr__(self, name: str) -> Any:
        if name in _GROUP_FIELDS:
            return QcGroup(name, self.array[name])
        if name in RECORD_DTYPE.names:
            return _plain(self.array[name])
        raise AttributeError(f"QcRecord has no member {name!r}")

    def __setattr__(self, name: str, value: Any) -> None:
        if name in _GROUP_FIELDS or name not in RECORD_DTYPE.names:
            raise AttributeError(f"cannot set {name!r}; set the fields of a group instead")
        self.array[name] = value

    def __dir__(self) -> list[str]:
        return list(RECORD_DTYPE.names) + ["array", "copy", "to_dict", "groups"]

    @staticmethod
    def groups() -> list[str]:
        """Names of the check groups, in record order."""
        return list(_GROUP_FIELDS)

    def __reduce__(self) -> tuple:
        return (QcRecord, (self.array.copy(),))

    def copy(self) -> "QcRecord":
        return QcRecord(self.array.copy())

    def to_dict(self) -> dict[str, Any]:
        """Every member as plain Python values: groups as nested dicts, arrays as lists."""
        out: dict[str, Any] = {}
        for name in RECORD_DTYPE.names:
            if name in _GROUP_FIELDS:
                view = self.array[name]
                out[name] = {f: _plain(view[f]) for f in _GROUP_FIELDS[name]}
            else:
                out[name] = _plain(self.array[name])
        return out

    def __iter__(self) -> Iterator[str]:
        return iter(RECORD_DTYPE.names)

    @staticmethod
    def stack(records: "Iterable[QcRecord]") -> np.ndarray:
        """One structured array of RECORD_DTYPE (a table: ``t["luma"]["mean"]`` per frame)."""
        items = list(records)
        table = np.zeros(len(items), RECORD_DTYPE)
        for i, r in enumerate(items):
            table[i] = r.array
        return table

    def __eq__(self, other: object) -> bool:
        """Field by field (NaN equals NaN); padding between fields is not compared."""
        if not isinstance(other, QcRecord):
            return NotImplemented
        return all(np.array_equal(a, b, equal_nan=a.dtype.kind == "f") for a, b in zip(_leaves(self.array),
                                                                                            _leaves(other.array)))

    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        return f"<QcRecord black={self.blackFrame.status} frozen={self.frozenFrame.status} luma.mean={self.luma.mean:.4f}>"
