"""The exception the bindings raise when a library call fails."""

from __future__ import annotations


class Error(RuntimeError):
    """A KXVideo call failed.

    The message names the call and, on the following lines, the log lines the library wrote on
    the calling thread during the call; ``log`` holds those lines as a list.
    """

    def __init__(self, message: str, log: list[str] | None = None) -> None:
        super().__init__(message)
        self.log: list[str] = list(log or [])
