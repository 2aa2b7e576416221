"""Measurement discipline shared by every family: interleaved repeats, and series cut at the budget."""

from __future__ import annotations

import time
from collections.abc import Callable, Collection, Mapping
from dataclasses import dataclass
from typing import Protocol

from quorvil_lab.results import Experiment, Params, Point, Series

Counts = dict[str, float]
Measurement = tuple[float, Counts]
"""One run of one contender: its time in the series' unit, and operation counts it reported."""

UNIT_SECONDS = {"µs": 1e-6, "ns": 1e-9}


class Progress(Protocol):
    """What a run reports while it measures; the command line draws it as a progress bar."""

    def start(self, family: str, steps: int) -> None: ...

    def advance(self, description: str) -> None: ...


class Silent:
    """Progress that shows nothing, the default of the library calls."""

    def start(self, family: str, steps: int) -> None:
        pass

    def advance(self, description: str) -> None:
        pass


def interleave(contenders: Mapping[str, Callable[[], Measurement]], repeats: int) -> dict[str, list[Measurement]]:
    """Runs every contender `repeats` times, round-robin, so a noisy moment hits all of them alike.

    Each callable makes its own fresh copy of the input before it starts the algorithm's clock.
    """
    runs: dict[str, list[Measurement]] = {key: [] for key in contenders}
    for _ in range(repeats):
        for key, run in contenders.items():
            runs[key].append(run())
    return runs


def lab_clock[T](call: Callable[[], T]) -> tuple[float, T]:
    """Microseconds of `call` on the lab's own clock, for peers that do not time themselves."""
    start = time.perf_counter_ns()
    result = call()
    return (time.perf_counter_ns() - start) / 1_000, result


LAB_CLOCK = "lab's clock around the call"


@dataclass
class Recorder:
    """Collects the points of an experiment's series and stops a series once it exceeds the budget."""

    experiment: Experiment
    budget_seconds: float

    def series(self, label: str, group: str, x_name: str, unit: str = "µs", peer: bool = False) -> Series:
        found = self.experiment.find(label, group)
        if found is None:
            found = Series(
                label, group, x_name, unit, "peer" if peer else "quorvil", LAB_CLOCK if peer else "own clock"
            )
            self.experiment.series.append(found)
        return found

    def live(self, series: Series) -> bool:
        return series.cut is None

    def contenders(
        self,
        runs: Mapping[str, Callable[[], Measurement]],
        group: str,
        x_name: str,
        peers: Collection[str] = (),
    ) -> dict[str, Callable[[], Measurement]]:
        """The contenders whose series on `group` still grow; a series is made on first sight."""
        return {
            label: run
            for label, run in runs.items()
            if self.live(self.series(label, group, x_name, peer=label in peers))
        }

    def record(self, series: Series, x: float, runs: list[Measurement], params: Params | None = None) -> Point:
        """Adds a point from its runs (counts from the last run) and cuts the series if it ran too long.

        The cut looks at the fastest repeat, so that a moment when the machine was busy elsewhere does
        not stop a series that is still cheap.
        """
        point = Point(x, [sample for sample, _ in runs], dict(params or {}), runs[-1][1])
        series.points.append(point)
        self.cut_if_over(series, x, min(point.samples) * UNIT_SECONDS[series.unit], "its fastest repeat took")
        return point

    def cut_if_over(self, series: Series, x: float, seconds: float, what: str) -> None:
        """Stops `series` from growing at `x` when `what` (a run there) took longer than the budget."""
        if series.cut is None and seconds > self.budget_seconds:
            at = f"{x:.0f}" if x >= 10 else f"{x:.2f}"  # sizes are whole, load factors fractions
            series.cut = (
                f"stopped growing after {series.x_name} = {at}: {what} "
                f"{_duration(seconds)}, over the budget of {_duration(self.budget_seconds)}"
            )


def _duration(seconds: float) -> str:
    if seconds >= 1:
        return f"{seconds:.2f} s"
    if seconds >= 1e-3:
        return f"{seconds * 1e3:.3g} ms"
    return f"{seconds * 1e6:.3g} µs"
