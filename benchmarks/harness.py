"""What the benchmark adds to the lab's measurement core: rows beside their peers, and peak memory."""

from __future__ import annotations

import ctypes
import dataclasses
import importlib
import re
import statistics
from collections.abc import Callable, Mapping, Sequence
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any

from quorvil_lab.measure import Contender, measure_in_turns, skipped

quorvil: Any = importlib.import_module("quorvil")


def power_of_ten(count: int) -> str:
    """1e5 rather than 100000 or 1e+05, for the sizes in row labels."""
    return f"{count:.0e}".replace("e+0", "e").replace("e+", "e")


@dataclass(frozen=True)
class Settings:
    quick: bool
    seed: int

    @property
    def max_runs(self) -> int:
        return 3 if self.quick else 5

    @property
    def budget_seconds(self) -> float:
        """Runs stop early once they have taken this long together: a slow call is timed fewer times."""
        return 2.0 if self.quick else 10.0


@dataclass(frozen=True)
class Measured:
    """The median time over the runs, the largest peak memory of a run, and the answer; or why it was skipped."""

    seconds: float | None = None
    answer: object = None
    peak_bytes: int | None = None
    note: str = ""


@dataclass(frozen=True)
class Row:
    """One piece of work: quorvil's measurement beside each peer's, on the same input."""

    work: str
    quorvil: Measured
    peers: list[tuple[str, Measured]]
    bound_bytes: int | None = None


@dataclass(frozen=True)
class Section:
    title: str
    rows: list[Row]
    notes: list[str] = field(default_factory=list)


def measure(contenders: Sequence[Contender], case: object, settings: Settings) -> dict[str, Measured]:
    """The contenders on one input, in turns, by the lab's core; a contender that cannot run here is reported
    with its reason. Answers are not checked here: the table shows whether each peer agrees."""
    usable: list[Contender] = []
    measured: dict[str, Measured] = {}
    for contender in contenders:
        reason = skipped(contender)
        if reason is None:
            usable.append(contender)
        else:
            measured[contender.label] = Measured(note=f"skipped: {reason.split(',')[0]}")
    turns = measure_in_turns(usable, case, settings.max_runs, check=False, adaptive=False,
                             budget_seconds=settings.budget_seconds)  # fmt: skip
    measured |= {label: Measured(note=f"skipped: {reason}") for label, reason in turns.skipped.items()}
    for contender, samples in zip((c for c in usable if c.label not in turns.skipped), turns.samples.values()):
        peaks = [int(s.counts["peak_bytes"]) for s in samples if "peak_bytes" in s.counts]
        measured[contender.label] = Measured(
            seconds=statistics.median(s.seconds for s in samples),
            answer=turns.answers[contender.label],
            peak_bytes=max(peaks) if peaks else None,
        )
    return measured


def row(work: str, own: Contender, peers: Sequence[Contender], measured: Mapping[str, Measured], **extra: Any) -> Row:
    return Row(work, measured[own.label], [(peer.label, measured[peer.label]) for peer in peers], **extra)


def renamed(contender: Contender, label: str) -> Contender:
    return dataclasses.replace(contender, label=label)


_STATUS = Path("/proc/self/status")
_CLEAR_REFS = Path("/proc/self/clear_refs")
_malloc_trim: Callable[[int], int] | None = getattr(ctypes.CDLL(None), "malloc_trim", None)


def _status_bytes(name: str) -> int:
    found = re.search(rf"^{name}:\s+(\d+) kB$", _STATUS.read_text(), re.MULTILINE)
    if found is None:
        raise OSError(f"no {name} in {_STATUS}")
    return int(found.group(1)) * 1024


def with_peak_memory(contender: Contender) -> Contender:
    """The contender, also counting the most resident memory its call added at any moment (Linux).

    Freed heap pages are first handed back to the system, so that the call cannot reuse pages that are
    already resident and hide its own; then the high-water mark is reset to the current resident size. The
    contender's own clock is unaffected; the lab's clock would count this, so it suits own-clock contenders.
    """

    def call(item: Any) -> tuple[Any, int | None]:
        if _malloc_trim is not None:
            _malloc_trim(0)
        try:
            _CLEAR_REFS.write_text("5")
            before = _status_bytes("VmRSS")
        except OSError:
            return contender.call(item), None
        result = contender.call(item)
        return result, _status_bytes("VmHWM") - before

    return dataclasses.replace(
        contender,
        call=call,
        seconds=lambda result, wall: contender.seconds(result[0], wall),
        answer=lambda result: contender.answer(result[0]),
        counts=lambda result: {
            **contender.counts(result[0]),
            **({} if result[1] is None else {"peak_bytes": result[1]}),
        },
    )
