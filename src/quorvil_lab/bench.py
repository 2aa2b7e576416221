"""`quorvil-lab bench`: quorvil beside its peers at large sizes, one row per piece of work (quorvil's time and peak
memory, each peer's time, their ratio and whether the answers agree), measured by the lab's core, printed as
tables and kept in a results.json that `report` draws and `compare` reads.

Each family declares what it measures (a `Bench`: its sizes and the section of rows it measures at them) in its
own folder; this module runs, shows and keeps the rows whatever the family.
"""

from __future__ import annotations

import ctypes
import dataclasses
import gc
import re
from collections.abc import Callable, Mapping, Sequence
from dataclasses import dataclass, field
from importlib import metadata
from pathlib import Path
from typing import Any

import quorvil
from quorvil_lab.files import ReportFiles
from quorvil_lab.measure import OWN_CLOCK, Contender, Sample, measure_in_turns, skipped
from quorvil_lab.results import SECONDS, Experiment, Point, Results, Series, environment
from quorvil_lab.text import counted

KIND = "bench"


@dataclass(frozen=True)
class Plan:
    """How `bench` measures: the seed every input is drawn from, the timed runs of each contender on an input,
    and the budget, as in a preset a limit on one call: a contender whose call takes longer is timed once."""

    quick: bool
    seed: int
    repeats: int
    budget_seconds: float

    @property
    def name(self) -> str:
        """What results.json calls this plan, where a run of the lab names its preset."""
        return "bench-quick" if self.quick else "bench"


def plan(quick: bool, seed: int) -> Plan:
    return (
        Plan(quick, seed, repeats=3, budget_seconds=1.0) if quick else Plan(quick, seed, repeats=5, budget_seconds=5.0)
    )


@dataclass(frozen=True)
class Measured:
    """One contender on one input: its timed runs and the answer of its first; or, without runs, why not."""

    samples: Sequence[Sample] = ()
    answer: object = None
    source: str = "quorvil"
    timer: str = OWN_CLOCK
    note: str = ""


@dataclass(frozen=True)
class Row:
    """One piece of work: quorvil's measurement beside each peer's, on the same input of size x."""

    work: str
    x_name: str
    x: float
    own: tuple[str, Measured]
    peers: list[tuple[str, Measured]]
    bound_bytes: int | None = None
    """What quorvil's peak memory on this work is held to, shown beside it."""


@dataclass(frozen=True)
class Section:
    """A family's rows, with the title and notes that its table shows."""

    title: str
    rows: list[Row]
    notes: list[str] = field(default_factory=list)


@dataclass(frozen=True)
class Bench[S]:
    """What `bench` measures of one family: its sizes, the section it measures at them, and sizes small enough for
    a check of the family (check_family) to run it in seconds."""

    sizes: S
    section: Callable[[Plan, S], Section]
    small: S


def measure(contenders: Sequence[Contender], case: object, plan: Plan) -> dict[str, Measured]:
    """The contenders on one input, in turns, by the lab's core; one that cannot run here is noted with its
    reason. Answers are not checked here: the table shows whether each peer agrees with quorvil."""
    usable: list[Contender] = []
    measured: dict[str, Measured] = {}
    for contender in contenders:
        if skipped(contender) is None:
            # The operations a tally counts are not shown here, and counting them at these sizes takes long.
            usable.append(dataclasses.replace(contender, tally=None))
        else:
            measured[contender.label] = Measured(note=f"skipped: {contender.distribution} is not installed")
    turns = measure_in_turns(
        usable, case, plan.repeats, check=False, adaptive=False, single_round_seconds=plan.budget_seconds
    )
    measured |= {label: Measured(note=f"skipped: {reason}") for label, reason in turns.skipped.items()}
    for contender in usable:
        samples = turns.samples.get(contender.key)
        if samples:
            answer = turns.answers[contender.key]
            measured[contender.label] = Measured(samples, answer, contender.source, contender.timer)
    return measured


def row(
    work: str,
    size: tuple[str, float],
    own: Contender,
    peers: Sequence[Contender],
    measured: Mapping[str, Measured],
    bound_bytes: int | None = None,
) -> Row:
    """The row of `own` beside `peers`, as `measure` measured them; `size` is (its name, its value)."""
    return Row(
        work, *size, (own.label, measured[own.label]), [(p.label, measured[p.label]) for p in peers], bound_bytes
    )


def renamed(contender: Contender, label: str) -> Contender:
    return dataclasses.replace(contender, label=label)


def power_of_ten(count: int) -> str:
    """1e5 rather than 100000 or 1e+05, for the sizes in row labels."""
    return f"{count:.0e}".replace("e+0", "e").replace("e+", "e")


# One reader of this process's memory (Linux): resident bytes now, and the most a call added at any moment.
_STATUS = Path("/proc/self/status")
_CLEAR_REFS = Path("/proc/self/clear_refs")
_malloc_trim: Callable[[int], int] | None = getattr(ctypes.CDLL(None), "malloc_trim", None)


def _hand_back_free_pages() -> None:
    """Freed heap pages go back to the system, so that they count for no one and no call reuses them unseen."""
    if _malloc_trim is not None:
        _malloc_trim(0)


def _status_bytes(name: str) -> int:
    found = re.search(rf"^{name}:\s+(\d+) kB$", _STATUS.read_text(), re.MULTILINE)
    if found is None:
        raise OSError(f"no {name} in {_STATUS}")
    return int(found.group(1)) * 1024


def resident_bytes() -> int:
    """Resident memory now, garbage collected and freed pages handed back first so that they do not count."""
    gc.collect()
    _hand_back_free_pages()
    return _status_bytes("VmRSS")


def with_peak_memory(contender: Contender) -> Contender:
    """The contender, also counting the most resident memory its call added at any moment (peak_bytes).

    Freed pages are first handed back, so that the call cannot reuse pages already resident and hide its own;
    then the high-water mark is reset to the current resident size. The contender's own clock is unaffected;
    the lab's clock would count this, so it suits own-clock contenders.
    """

    def call(item: Any) -> tuple[Any, int | None]:
        _hand_back_free_pages()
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


# Rows kept in results.json: each row's work is the group of its series, one per contender, with one point
# each; the analysis holds what the series cannot: the rows' order, which peers agreed and why one was not run.
def experiment(family: str, section: Section, plan: Plan) -> Experiment:
    found = Experiment(f"{KIND}-{family}", family, KIND, section.title, {"repeats": plan.repeats}, list(section.notes))
    rows = []
    for row in section.rows:
        _, own = row.own
        entries = []
        for index, (label, measured) in enumerate([row.own, *row.peers]):
            found.series.append(_series(row, label, measured))
            agrees = None if index == 0 or not measured.samples else _same(own, measured)
            entries.append({"label": label, "same": agrees, "note": measured.note})
        rows.append({"work": row.work, "bound_bytes": row.bound_bytes, "own": entries[0], "peers": entries[1:]})
    found.analysis = {"rows": rows}
    return found


def _same(own: Measured, peer: Measured) -> bool:
    return peer.answer is not None and bool(peer.answer == own.answer)


def _series(row: Row, label: str, measured: Measured) -> Series:
    params = {"work": row.work, "contender": label}
    series = Series(label, row.work, row.x_name, SECONDS, measured.source, measured.timer, params=params)
    if measured.samples:
        samples = measured.samples
        counts = dict(samples[-1].counts)
        peaks = [s.counts["peak_bytes"] for s in samples if "peak_bytes" in s.counts]
        if peaks:
            counts["peak_bytes"] = max(peaks)
        series.points.append(
            Point(row.x, [s.seconds for s in samples], {}, counts, [s.cpu_seconds for s in samples],
                  [s.reference_seconds for s in samples])
        )  # fmt: skip
    return series


def new_results(plan: Plan, families: Sequence[str]) -> Results:
    """The results of a bench of `families`, before anything is measured."""
    return Results(plan.seed, plan.name, plan.repeats, plan.budget_seconds, list(families), environment())


def run(
    benches: Mapping[str, Bench[Any]], plan: Plan, results: Results, measured: Callable[[Experiment], None]
) -> None:
    """Measures each family of `results` in turn, adding each experiment to them and handing it to `measured` as
    soon as it is measured: interrupted, `results` keep the families measured whole."""
    for family in results.families:
        bench = benches[family]
        found = experiment(family, bench.section(plan, bench.sizes), plan)
        results.experiments.append(found)
        measured(found)


def save(results: Results, folder: Path) -> Path:
    """Writes results.json into `folder` and removes the pages and plots a report drew there before, which
    showed another run."""
    path = folder / "results.json"
    results.save(path)
    ReportFiles(folder)
    return path


def heading(plan: Plan) -> str:
    """What a bench measures with, said before its tables."""
    return (
        f"quorvil {metadata.version('quorvil')} from {quorvil.__file__}; {'--quick, ' if plan.quick else ''}"
        f"median of up to {counted(plan.repeats, 'run')}, seed {plan.seed}; ratio = quorvil's time / the peer's"
    )
