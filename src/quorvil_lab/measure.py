"""The one measurement core of the lab and the benchmarks: contenders, clocks, fresh inputs, repeats in
turns, answer checks, and the sweep that cuts a series at the budget."""

from __future__ import annotations

import functools
import gc
import importlib
import math
import operator
import random
import sys
import time
import tracemalloc
from collections.abc import Callable, Iterable, Mapping, Sequence
from dataclasses import dataclass, field, replace
from typing import Any, Protocol, SupportsIndex

from quorvil_lab import _trace
from quorvil_lab.errors import AnswerMismatch, UserCodeError, failure_of_code, raised
from quorvil_lab.presets import Preset
from quorvil_lab.results import DROPPED_NOTE, SECONDS, Experiment, Params, Point, Series, Space, SpacePoint
from quorvil_lab.text import number

OWN_CLOCK = "own clock"
LAB_CLOCK = "lab's clock around the call"
USER_SOURCE = "yours"
"""The source of a contender the user brought: timed by the lab's clock and checked like every other. One that
raises or returns what its answer cannot be read from on its first input stops the run (UserCodeError); one that
fails later is reported and measured no further, keeping what it measured."""
PEERS_EXTRA = "pip install 'quorvil[peers]' (or '.[peers]' from a clone)"

CHEAP_POINT_SECONDS = 0.05
"""A point whose repeats took less than this altogether gets more of them, up to EXTRA_ROUNDS times as many:
noise weighs most where a run is shortest, and those runs cost least."""
EXTRA_ROUNDS = 4


def seeded(seed: int, *parts: object) -> random.Random:
    """A generator for one input, derived from the run's seed and the input's description alone, so an
    input does not depend on which other experiments ran before it."""
    return random.Random("/".join(map(str, (seed, *parts))))


class Unavailable(Exception):
    """A contender that cannot run here, such as a peer that is not installed; its reason is reported."""


class Uncountable(Exception):
    """A tally that cannot count a contender's operations on an input (it refuses the elements that count them, or
    answers otherwise with them), saying why: the contender is judged on its time, and counted no further."""


class WrongResult(Exception):
    """A contender of yours returned what its answer cannot be read from."""

    def __init__(self, returned: object) -> None:
        super().__init__(f"returned {_shown(returned)}")


def read_user_result(returned: object, read: Callable[[Any], object]) -> object:
    """What `read` makes of a result of yours; one it cannot read raises WrongResult, which shows it."""
    try:
        return read(returned)
    except Exception as error:
        raise WrongResult(returned) from error


def _same[T](value: T) -> T:
    return value


def _none(_: object) -> None:
    return None


def _no_counts(_: object) -> Mapping[str, float]:
    return {}


@dataclass(frozen=True)
class Memory:
    """How the memory a contender's call adds is measured, in one untimed call of its own at each size: `peak`
    gives, from the contender and the case's input, the most bytes the call held at any moment beyond what was held
    before it, or None where it cannot be seen; `how` says how, or why not, in the series' note; `floor` and
    `ceiling` are the slowest and the fastest class that memory can grow as, where the algorithm fixes them (a table
    holds its slots: "x" at least; a merge buffer never holds more than the list: "x" at most)."""

    how: str
    peak: Callable[[Contender, Any], int | None]
    floor: str = "1"
    ceiling: str = "x3"


def _unseen(_: Contender, __: Any) -> None:
    return None


def not_measured(why: str) -> Memory:
    """Memory that neither count sees (a peer's C library allocates it): marked as not measured, never guessed."""
    return Memory(f"not measured: {why}", _unseen)


def counted_by_engine(peak: Callable[[Any], int], how: str, floor: str = "1") -> Memory:
    """Memory counted exactly by `peak` on the case's input: quorvil's engine in the lab's own build, whose
    operator new counts what the engine allocates, the way its observers count its work."""
    return Memory(how, lambda _, case: peak(case), floor)


def traced_peak_bytes(call: Callable[[Any], Any], item: Any) -> int:
    """The most bytes Python's allocators held at once during `call(item)` beyond what they held before it, as
    tracemalloc sees them (numpy's arrays included). Memory allocated before tracing began and freed during the
    call is not subtracted: tracemalloc never saw it."""
    was_tracing = tracemalloc.is_tracing()
    if not was_tracing:
        tracemalloc.start()
    try:
        tracemalloc.reset_peak()
        before, _ = tracemalloc.get_traced_memory()
        result = call(item)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        if not was_tracing:
            tracemalloc.stop()
    del result
    return max(peak - before, 0)


def traced(how: str = "", call: Callable[[Any], Any] | None = None, floor: str = "1", ceiling: str = "x3") -> Memory:
    """Memory of Python code, or of numpy, seen by tracemalloc around one call on a fresh copy of the input, made
    and prepared before tracing starts: the contender's own call, or `call` where the one timed is not the one named
    (sorted() is timed as list.sort on a copy made before the clock)."""

    def peak(contender: Contender, case: Any) -> int:
        item = contender.fresh(contender.prepare(case))
        return traced_peak_bytes(call or contender.call, item)

    return Memory(how or "tracemalloc around one untimed call", peak, floor, ceiling)


NO_COUNT = not_measured("no count of this contender's memory")
TRACED = traced()

SeriesKey = tuple[str, str]
"""A contender's label and its group, where it is not the case's ("" then)."""


@dataclass(frozen=True)
class Contender:
    """One algorithm with its settings, as the core runs it on one input.

    `prepare` turns the case's input into the contender's own form once, untimed (a numpy array, a sparse
    matrix); `fresh` copies that form for each run, untimed, since a run may change it; `call` is the work
    that is timed. From its result, `seconds` reads the time (given the lab clock's reading around the call),
    `answer` what every contender must agree on (None: nothing to check), `counts` operations it reported.
    `tally`, where given, counts its operations on the case's input once, untimed, by an instrumented build
    of the same engine or on elements that count them: for an algorithm that reports none itself. It raises
    Uncountable where they cannot be counted.
    """

    label: str
    call: Callable[[Any], Any]
    seconds: Callable[[Any, float], float]
    answer: Callable[[Any], object] = _none
    counts: Callable[[Any], Mapping[str, float]] = _no_counts
    prepare: Callable[[Any], Any] = _same
    fresh: Callable[[Any], Any] = _same
    source: str = "quorvil"
    timer: str = OWN_CLOCK
    group: str | None = None
    """The series' group when it is not the case's (hashing measures hits and misses on one table)."""
    modules: tuple[str, ...] = ()
    """Modules the contender needs: it is skipped, with the reason, where one cannot be imported."""
    distribution: str = ""
    tally: Callable[[Any], Mapping[str, float]] | None = None
    expects: str = ""
    """What a callable of yours must return, said when it fails."""
    params: Mapping[str, str] | None = None
    """The parameters of its series that it stands for (a strategy; a table, hash and search), when
    they are more than its label as the contender."""
    floor: str | None = None
    """The slowest growth class its work can have, by model key (a sort reads every element: "x"): its verdict
    offers no class below it."""
    ceiling: str | None = None
    """The fastest growth class its work can have (a sort that compares each pair at most once: "x2"): its verdict
    offers no class above it."""
    memory: Memory = NO_COUNT
    """How the memory its call adds is measured (by tracemalloc for a contender the lab's clock times)."""

    @property
    def key(self) -> SeriesKey:
        """Which series its samples and answers belong to: two contenders may share a label (one table searched
        for hits and for misses) but never a label and a group."""
        return (self.label, self.group or "")

    @property
    def series_params(self) -> dict[str, str]:
        params = {"contender": self.label} if self.params is None else dict(self.params)
        bounds = {"floor": self.floor, "ceiling": self.ceiling}
        return params | {name: model for name, model in bounds.items() if model is not None}


def own_clock(label: str, call: Callable[[Any], Any], seconds: Callable[[Any], float], **options: Any) -> Contender:
    """A quorvil algorithm, timed by its own clock: `seconds` reads it from the call's result."""
    return Contender(label, call, lambda result, _: seconds(result), **options)


def lab_clock(
    label: str, call: Callable[[Any], Any], *, modules: Sequence[str] = (), source: str = "peer", **options: Any
) -> Contender:
    """A contender that does not time itself: the lab's clock is read around the call alone."""
    distribution = modules[0].split(".")[0] if modules else ""
    options.setdefault("memory", TRACED)
    return Contender(
        label, call, lambda _, wall: wall, source=source, timer=LAB_CLOCK, modules=tuple(modules),
        distribution=options.pop("distribution", distribution), **options,
    )  # fmt: skip


def skipped(contender: Contender) -> str | None:
    """Why the contender cannot run here (a module it needs is missing), or None."""
    for module in contender.modules:
        try:
            importlib.import_module(module)
        except ImportError:
            return f"{contender.distribution} is not installed, so it was skipped: {PEERS_EXTRA}"
    return None


def available(contenders: Iterable[Contender], notes: list[str]) -> list[Contender]:
    """The contenders that can run here; the reason for each one that cannot is added to `notes` once."""
    usable = []
    for contender in contenders:
        reason = skipped(contender)
        if reason is None:
            usable.append(contender)
        elif reason not in notes:
            notes.append(reason)
    return usable


@dataclass(frozen=True)
class Sample:
    """One timed run: the contender's seconds, the thread's CPU seconds and the lab's seconds around the call,
    the counts it reported, and the CPU seconds of the reference work run just before it (NaN: not run)."""

    seconds: float
    cpu_seconds: float
    wall_seconds: float
    counts: Mapping[str, float]
    reference_seconds: float = math.nan


def run_once(contender: Contender, prepared: Any, paced: bool = False) -> tuple[Sample, Any]:
    """Runs the contender once on a fresh copy, reading the lab's clock and the thread's CPU clock around
    the call alone; returns the sample and the call's result. If `paced`, the reference work runs just before,
    so that the two are read as close together as they can be."""
    reference = reference_seconds() if paced else math.nan
    item = contender.fresh(prepared)
    cpu_start = time.thread_time_ns()
    start = time.perf_counter_ns()
    result = contender.call(item)
    wall = (time.perf_counter_ns() - start) / 1e9
    cpu = (time.thread_time_ns() - cpu_start) / 1e9
    return Sample(contender.seconds(result, wall), cpu, wall, contender.counts(result), reference), result


REFERENCE_READING = "the second of two runs of the lab's native reference"
"""How each reading of the reference work is taken, which a run records: two runs that read it differently do not
pace their times alike, and are compared on their own clocks."""
REFERENCE_SIZE = 1024
"""Elements of the reference work, a sort of fixed random ints by the engine the lab measures: about 25 µs, short
beside most points."""


@functools.cache
def _reference_work() -> _trace.ReferenceWork:
    rng = random.Random(0)
    return _trace.ReferenceWork([rng.randint(-(2**31), 2**31 - 1) for _ in range(REFERENCE_SIZE)])


def reference_seconds() -> float:
    """The thread's CPU seconds of one run of the reference work. The speed of this machine drifts by a fifth
    and more over a tenth of a second (a sibling core's load, the host's), and its CPU clock drifts with it;
    a point's time over the reference's, read just before each of its runs, does not.

    The run timed is the second of two: after a pause or a large working set a first run takes up to twice as
    long, and would pace a point's first repeat (a costly point's only one) by what ran before, not by the
    machine's speed."""
    work = _reference_work()
    work.prepare()
    work.run()  # the untimed first run
    work.prepare()
    start = time.thread_time_ns()
    work.run()
    return (time.thread_time_ns() - start) / 1e9


class _GarbageCollectorOff:
    """As timeit does: no run pays for another's garbage."""

    def __enter__(self) -> None:
        # With the collector off no run pays for a collection; the young generations are cleared first so that
        # garbage does not pile up over the points, and not the old ones, whose full walk of every live object
        # would cost more than many of the runs it precedes.
        gc.collect(1)
        self.was_enabled = gc.isenabled()
        gc.disable()

    def __exit__(self, *_: object) -> None:
        if self.was_enabled:
            gc.enable()


def _shown(answer: object) -> str:
    text = " ".join(repr(answer).split())
    return text if len(text) <= 80 else text[:77] + "..."


PLAIN = (bool, int, float, str)


def plain_answer(answer: object) -> object:
    """An answer as plain values (None, bool, int, float, str, and lists of them) whatever type it came as, so that
    comparing answers compares values: a value of a type of one's own may compare equal to everything. quorvil's own
    containers are kept as they are: they compare with a list natively, by value, where listing them would cost a
    Python call an element. Raises WrongResult for what holds no such value."""
    if answer is None or type(answer) in PLAIN or _quorvils_own(type(answer)):
        return answer
    # The base type's own conversion, which copies the value: a subclass's __int__, __float__ or __str__ may say
    # anything.
    if isinstance(answer, int):
        return int.__int__(answer)
    if isinstance(answer, float):
        return float.__float__(answer)
    if isinstance(answer, str):
        return str.__str__(answer)
    if isinstance(answer, list | tuple) and all(type(item) in PLAIN for item in answer):
        return list(answer)  # the common case, at C speed
    if isinstance(answer, Iterable) and not isinstance(answer, bytes | Mapping):
        return [plain_answer(item) for item in answer]
    if isinstance(answer, SupportsIndex):  # numpy's integers
        return plain_answer(operator.index(answer))
    raise WrongResult(answer)


def _quorvils_own(kind: type) -> bool:
    """Whether `kind` is one of quorvil's own types, not one that merely says it is."""
    module = sys.modules.get(kind.__module__)
    return kind.__module__.startswith("quorvil.") and getattr(module, kind.__qualname__, None) is kind


def check_answers(answers: Mapping[SeriesKey, object], where: str, case: object = None) -> None:
    """Every series that shows an answer (as plain values) must show the same one; the first that differs stops the
    run."""
    shown = [(_series_name(key), answer) for key, answer in answers.items() if answer is not None]
    for name, answer in shown[1:]:
        first, expected = shown[0]
        if answer != expected:
            raise AnswerMismatch(
                f"{name} and {first} disagree on {where}: {name} gave {_shown(answer)}, {first} gave "
                f"{_shown(expected)}" + ("" if case is None else f"; the input was {_shown(case)}")
            )


def _series_name(key: SeriesKey) -> str:
    label, group = key
    return f"{label} ({group})" if group else label


@dataclass(frozen=True)
class Turns:
    """What measuring in turns gave: each contender's timed samples, the answer of its first run, why any
    contender whose preparation raised Unavailable was left out, and the operations each contender's tally
    counted."""

    samples: dict[SeriesKey, list[Sample]]
    answers: dict[SeriesKey, object]
    """As plain values (see plain_answer)."""
    skipped: dict[str, str] = field(default_factory=dict)
    tallies: dict[SeriesKey, Mapping[str, float]] = field(default_factory=dict)
    uncounted: dict[SeriesKey, str] = field(default_factory=dict)
    """Why a tally could not count a contender's operations on this input (see Uncountable)."""


def measure_in_turns(
    contenders: Sequence[Contender],
    case: Any,
    repeats: int,
    where: str = "the same input",
    *,
    check: bool = True,
    adaptive: bool = True,
    budget_seconds: float = math.inf,
    counted_single_round_seconds: float = math.inf,
    single_round_seconds: float = math.inf,
) -> Turns:
    """Runs every contender `repeats` times in turns, so that a slow spell of the machine slows all alike.

    Each contender first runs once untimed, which warms the caches and gives its answer; unless `check` is
    false, the answers must agree. Cheap points get more rounds (see CHEAP_POINT_SECONDS); once the rounds
    have taken `budget_seconds` together, no more start. A contender with a tally whose first run took longer
    than `counted_single_round_seconds` is timed in the first round only: its verdict reads its counts, and its
    time serves the plots alone; so is any contender whose first run took longer than `single_round_seconds`, which
    a benchmark sets to its budget for one call, so that a call of seconds is not repeated. Samples, answers and tallies are keyed by
    series (see Contender.key).
    """
    prepared = []
    left_out: dict[str, str] = {}
    answers: dict[SeriesKey, object] = {}
    tallies: dict[SeriesKey, Mapping[str, float]] = {}
    uncounted: dict[SeriesKey, str] = {}
    with _GarbageCollectorOff():
        for contender in contenders:
            try:
                form = contender.prepare(case)
                first, result = run_once(contender, form)
                answers[contender.key] = plain_answer(contender.answer(result))
            except Unavailable as reason:
                left_out[contender.label] = str(reason)
                continue
            except BaseException as error:
                if not _user_code_failed(contender, error):
                    raise
                wrong = isinstance(error, WrongResult)
                left_out[contender.label] = str(error) if wrong else raised(error)
                continue
            key = contender.key
            if contender.tally is not None:
                try:
                    tallies[key] = contender.tally(case)
                except Uncountable as reason:
                    uncounted[key] = str(reason)
            single_round = (
                key in tallies and first.wall_seconds > counted_single_round_seconds
            ) or first.wall_seconds > single_round_seconds
            prepared.append((key, contender, form, single_round))
        if check:
            check_answers(answers, where, case)
        samples: dict[SeriesKey, list[Sample]] = {key: [] for key, *_ in prepared}
        spent, rounds = 0.0, 0
        limit = repeats * EXTRA_ROUNDS if adaptive else repeats
        while rounds < repeats or (rounds < limit and spent < CHEAP_POINT_SECONDS):
            if rounds and spent >= budget_seconds:
                break
            for key, contender, form, single_round in prepared:
                if single_round and rounds:
                    continue
                sample = _timed_run(contender, form, where)
                samples[key].append(sample)
                spent += sample.wall_seconds
            rounds += 1
    return Turns(samples, answers, left_out, tallies, uncounted)


def _user_code_failed(contender: Contender, error: BaseException) -> bool:
    """Whether `error` is a contender of yours failing, to be reported as such; anything else (a wrong answer
    included, which stops the run) is passed on."""
    return contender.source == USER_SOURCE and failure_of_code(error) and not isinstance(error, AnswerMismatch)


def _timed_run(contender: Contender, form: Any, where: str) -> Sample:
    try:
        sample, _ = run_once(contender, form, paced=True)
    except BaseException as error:
        if not _user_code_failed(contender, error):
            raise
        # Its first run on this input worked: it does not do the same on the same input.
        raise UserCodeError(
            f"your contender {contender.label!r} {raised(error)} on {where}, after "
            f"a first run that worked; expected {contender.expects}, every time"
        ) from None
    return sample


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


@dataclass(frozen=True)
class Case:
    """One input of a sweep: its group (input shape, graph kind), size, parameters and how to build it.

    `build` runs only when some contender still grows on the group; it returns the input, and may adjust
    the size and parameters to what it built (a grid has only so many edges).
    """

    group: str
    x: float
    params: Params
    build: Callable[[], tuple[Any, float, Params]]
    description: str
    series_params: Mapping[str, str] = field(default_factory=dict)
    """The parameters of the series measured on it that the case sets: the group's, such as the input shape."""


TIMED_BEFORE_CUT = 3
"""A counted series is timed at this many sizes at least, whatever they cost: the fewest a slope of its time is
fitted over. Each is timed once where it takes longer than the budget (see measure_in_turns)."""


@dataclass(frozen=True)
class CountBudget:
    """How far a tallied contender is counted past the time budget's cut: its count is cheap where its time is not,
    and a verdict judged on it needs sizes its time never reached. Counting goes on, size by size and untimed, while
    the count foreseen at the next size (from the growth of the last two) stays within `limit`, and until a count
    took longer than `seconds`."""

    limit: float
    seconds: float


@dataclass
class Sweep:
    """Measures the cases of one experiment in order, contenders in turns, and cuts a series once the fastest
    repeat of a call took longer than the budget: the budget is a limit on one call, read by the lab's clock.
    With `counting`, a tallied contender's series is counted past its cut (see CountBudget)."""

    experiment: Experiment
    x_name: str
    budget_seconds: float
    repeats: int
    progress: Progress
    counting: CountBudget | None = None
    failed: set[str] = field(default_factory=set)
    """Contenders of yours that raised: reported once, and measured no further."""
    uncounted: set[str] = field(default_factory=set)
    """Contenders whose tally could not count them: reported once, and counted no further."""
    tallied: dict[str, set[str]] = field(default_factory=dict)
    """The counts each contender's tally gave."""
    counted_enough: set[tuple[str, str]] = field(default_factory=set)
    """The series, by label and group, counted past their cut as far as the count budget goes."""

    def series(self, contender: Contender, case: Case) -> Series:
        group = contender.group or case.group
        found = self.experiment.find(contender.label, group)
        if found is None:
            params = {**case.series_params, **contender.series_params}
            found = Series(
                contender.label, group, self.x_name, SECONDS, contender.source, contender.timer, params=params
            )
            self.experiment.series.append(found)
        return found

    def growing(self, contenders: Sequence[Contender], group: str) -> list[Contender]:
        live = [c for c in contenders if c.label not in self.failed]
        return [c for c in live if (s := self.experiment.find(c.label, c.group or group)) is None or s.cut is None]

    def run(self, cases: Iterable[Case], contenders: Sequence[Contender]) -> None:
        for case in cases:
            self.progress.advance(case.description)
            live = self.growing(contenders, case.group)
            counted = self.counted_past_cut(contenders, case)
            if live:
                self.measure(case, live)
            if counted:
                self.count(case, counted)

    def counted_past_cut(self, contenders: Sequence[Contender], case: Case) -> list[Contender]:
        """The tallied contenders whose series were cut before this case and are still counted at its size."""
        if self.counting is None:
            return []
        found = []
        for contender in contenders:
            series = self.experiment.find(contender.label, contender.group or case.group)
            if contender.tally is None or contender.label in self.failed | self.uncounted or series is None:
                continue
            if series.cut is not None and (series.label, series.group) not in self.counted_enough:
                if self._foreseen(series, self.tallied.get(contender.label, set()), case.x) <= self.counting.limit:
                    found.append(contender)
                else:
                    self.counted_enough.add((series.label, series.group))
        return found

    @staticmethod
    def _foreseen(series: Series, names: set[str], x: float) -> float:
        """The count expected at size `x`: the last one, grown as from the one before it (as x², from one alone),
        never slower than x."""
        known = [(p.x, max(p.counts.get(name, 0.0) for name in names)) for p in series.counted_points if names]
        if not known or known[-1][1] <= 0:
            return math.inf
        (last_x, last), power = known[-1], 2.0
        if len(known) > 1 and known[-2][1] > 0 and known[-2][0] < last_x:
            before_x, before = known[-2]
            power = math.log(last / before) / math.log(last_x / before_x)
        return last * float((x / last_x) ** max(power, 1.0))

    def count(self, case: Case, contenders: Sequence[Contender]) -> None:
        """Counts each contender's operations on the case's input, untimed, past the cut of its series."""
        value, x, params = case.build()
        for contender in contenders:
            assert contender.tally is not None
            start = time.perf_counter()
            try:
                counts = contender.tally(value)
            except Uncountable as reason:
                self.not_counted(contender.label, str(reason), case.description)
                continue
            series = self.series(contender, case)
            series.counted.append(Point(x, [], dict(params), dict(counts)))
            if self.counting is not None and time.perf_counter() - start > self.counting.seconds:
                self.counted_enough.add((series.label, series.group))

    def not_counted(self, label: str, reason: str, where: str) -> None:
        """Says once why a contender cannot be counted, and leaves its series without counts: judged on their
        time, every one of them, not some on counts up to where counting failed."""
        self.uncounted.add(label)
        self.experiment.notes.append(f"{label}: {reason} (on {where}); its verdicts are judged on its time.")
        names = self.tallied.get(label, set())
        for series in (s for s in self.experiment.series if s.label == label):
            series.counted = []
            for point in series.points:
                for name in names:
                    point.counts.pop(name, None)

    def measure(self, case: Case, contenders: Sequence[Contender]) -> None:
        built, x, params = case.build()
        counting = [c if c.label not in self.uncounted else replace(c, tally=None) for c in contenders]
        turns = measure_in_turns(
            counting, built, self.repeats, case.description, counted_single_round_seconds=self.budget_seconds
        )
        by_label = {contender.label: contender for contender in contenders}
        for label, reason in turns.skipped.items():
            has_points = any(s.points for s in self.experiment.series if s.label == label)
            if by_label[label].source == USER_SOURCE and not has_points:
                # Failing on its first input, it has nothing to show: a fault of the code, not of a size.
                raise UserCodeError(
                    f"your contender {label!r} {reason} on {case.description}; expected {by_label[label].expects}"
                )
            self.failed.add(label)
            said = f"{label} {reason} (on {case.description}){DROPPED_NOTE}"
            self.experiment.notes.append(said)
            for series in (s for s in self.experiment.series if s.label == label):
                series.dropped = said
        for (label, _), reason in turns.uncounted.items():
            if label not in self.uncounted:
                self.not_counted(label, reason, case.description)
        for (label, _), tally in turns.tallies.items():
            self.tallied.setdefault(label, set()).update(tally)
        measured: dict[str, list[Series]] = {}
        slowest: dict[str, float] = {}
        for contender in contenders:
            key = contender.key
            samples = turns.samples.get(key)
            if samples is None:
                continue
            series = self.series(contender, case)
            counts = {**samples[-1].counts, **turns.tallies.get(key, {})}
            if contender.label in self.uncounted:  # not counted on this input or an earlier one
                counts = dict(samples[-1].counts)
            cpu = [s.cpu_seconds for s in samples]
            reference = [s.reference_seconds for s in samples]
            point = Point(x, [s.seconds for s in samples], dict(params), counts, cpu, reference)
            series.points.append(point)
            self.measure_space(contender, series, built, x, case.description)
            measured.setdefault(contender.label, []).append(series)
            fastest = min(s.wall_seconds for s in samples)
            slowest[contender.label] = max(slowest.get(contender.label, 0.0), fastest)
        # A contender too slow on this input stops on every series it was measured for here; one that is counted
        # only once its time has enough points to be fitted, since its counts go on without it.
        counted = {c.label for c in contenders if c.tally is not None and c.label not in self.uncounted}
        for label, fastest in slowest.items():
            short = label in counted and any(len(s.points) < TIMED_BEFORE_CUT for s in measured[label])
            if fastest > self.budget_seconds and not short:
                at = number(x) if x >= 10 else f"{x:.2f}"  # sizes are whole, load factors fractions
                for series in measured[label]:
                    series.cut = (
                        f"stopped growing after {self.x_name} = {at}: its fastest call took {duration(fastest)}, "
                        f"over the budget of {duration(self.budget_seconds)} per call; --budget "
                        f"{extending_budget(fastest)} would extend it"
                    )

    @staticmethod
    def measure_space(contender: Contender, series: Series, built: Any, x: float, where: str) -> None:
        """The memory one more call adds, measured apart from the timed ones, which its count would slow."""
        memory = contender.memory
        if series.space is None:
            series.space = Space(memory.how, floor=memory.floor, ceiling=memory.ceiling)
        try:
            with _GarbageCollectorOff():
                peak = memory.peak(contender, built)
        except BaseException as error:
            if not _user_code_failed(contender, error):
                raise
            raise UserCodeError(
                f"your contender {contender.label!r} {raised(error)} on {where} when its memory was measured, after "
                f"runs that worked; expected {contender.expects}, every time"
            ) from None
        series.space.points.append(SpacePoint(x, peak))


GROWTH_AHEAD = 4
"""How much longer the call after a cut is taken to be: a series growing as n² takes 4 times as long at twice the
size."""


def extending_budget(fastest: float) -> str:
    """A budget per call, in seconds, that would let a series cut after a call of `fastest` seconds grow by a size or
    more: the first round number (1, 2 or 5 times a power of ten) at or above GROWTH_AHEAD times that call."""
    wanted = GROWTH_AHEAD * fastest
    power = 10.0 ** math.floor(math.log10(wanted))
    step = next(step for step in (1, 2, 5, 10) if step * power >= wanted * (1 - 1e-9))
    return f"{step * power:.3g}"


def dropped(experiment: Experiment) -> set[str]:
    """The labels of the experiment's contenders that failed on some input and were measured no further."""
    return {s.label for s in experiment.series if s.dropped}


def duration(seconds: float) -> str:
    """A time in the unit that suits it: 1.20 s, 27.4 ms, 3.1 µs, 480 ns."""
    if seconds >= 1:
        return f"{seconds:.2f} s"
    if seconds >= 1e-3:
        return f"{seconds * 1e3:.3g} ms"
    if seconds >= 1e-6:
        return f"{seconds * 1e6:.3g} µs"
    return f"{seconds * 1e9:.3g} ns"


UserFunctionCheck = Callable[[Mapping[str, Callable[..., Any]], Preset, int], dict[str, Callable[..., Any]]]


@dataclass(frozen=True)
class UserFunctionKind:
    """How a family takes functions of yours: by which keyword of the lab's `run` (`option`, "contenders") and
    which option of `quorvil-lab run` (`flag`, "--contender"), what one is called in messages (`kind`), what it
    takes and returns (said in the command line's help), whether they join every family chosen that takes them
    (`every`) or exactly one, and the check made of them before anything is measured, given the preset and seed
    (it raises InputError or InputTypeError, or UserCodeError for a function that fails on the run's own inputs)."""

    option: str
    check: UserFunctionCheck
    takes: str = ""
    flag: str = "--contender"
    kind: str = "contender"
    every: bool = False


@dataclass(frozen=True)
class FamilyMeasure:
    """What a family measures: `run(preset, seed, repeats, progress, ..., into=, user_functions=)` appends its
    experiments, measured but not yet analysed, to `into` as they start, and returns that list; `own_labels` are the
    names of its own contenders, which one of yours may not take; `user_functions`, how it takes functions of yours
    (None: it takes none); `machine_counts`, the counts of its points that depend on the machine (on what else ran),
    where all others follow from the input."""

    run: Callable[..., list[Experiment]]
    own_labels: tuple[str, ...]
    user_functions: UserFunctionKind | None = None
    machine_counts: tuple[str, ...] = ()
