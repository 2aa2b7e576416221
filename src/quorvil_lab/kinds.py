"""What a family declares of itself in the model layer: its kinds of experiment as results.json holds them, and
its sizes per preset. Each family's `model` part exports one `FamilyModel` as MODEL."""

from __future__ import annotations

from collections.abc import Callable, Mapping
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Any

if TYPE_CHECKING:
    from quorvil_lab.codec import Located
    from quorvil_lab.results import Params, Point, Series, SeriesParams


def doubling(start: int, stop: int, steps: int = 1) -> tuple[int, ...]:
    """start, 2·start, 4·start, … up to stop, with `steps` sizes to each doubling: log-spaced sizes."""
    sizes = [start]
    while round(start * 2 ** (len(sizes) / steps)) <= stop:
        sizes.append(round(start * 2 ** (len(sizes) / steps)))
    return tuple(sizes)


def _contender(_: Located, series: Series, __: Params, grouped: SeriesParams) -> SeriesParams:
    return grouped | {"contender": series.label}


def _no_series_check(_: Located, __: Series) -> None:
    pass


def _no_point_check(_: Located, __: Point, ___: Series) -> None:
    pass


def _no_counts(_: Series) -> tuple[str, ...]:
    return ()


def _no_refusal(_: Mapping[str, Any]) -> str:
    return ""


@dataclass(frozen=True)
class ExperimentKind:
    """One kind of experiment (an Experiment's `kind`) as results.json holds it."""

    kind: str
    group_param: str
    """What its series' groups are: the parameter that a file whose series hold no parameters (version 1, and
    version 2 before series held them) keeps in the group alone; empty for a kind whose files always hold them."""
    derived_params: Callable[[Located, Series, Params, SeriesParams], SeriesParams] = _contender
    """The parameters of a series stored without them, given the group's (`grouped`): read back from its label
    and the experiment's parameters, which such a file composed them from."""
    counts: Callable[[Series], tuple[str, ...]] = _no_counts
    """The counts every point of a series needs for the kind's plots, tables and analysis."""
    check_series: Callable[[Located, Series], None] = _no_series_check
    check_point: Callable[[Located, Point, Series], None] = _no_point_check
    """What else a series or a point needs beyond the schema; each calls `at.fail` with why it is refused."""
    experiment_params: Callable[[Located], Params] | None = None
    """Experiment parameters its views rely on, read strictly: they replace those read as free data."""
    analysis: Callable[[Located], dict[str, Any]] | None = None
    """The reader of its stored analysis; None keeps the analysis as free data."""
    judged_counts: Mapping[str, str] = field(default_factory=dict)
    """Counts of its points, beyond the lab's own, that its verdicts are judged on where every point holds one; each
    with the count that holds its standard error, where it is a mean over a sample (empty where it is exact)."""


@dataclass(frozen=True)
class Filter:
    """One of a family's choices of what to measure (its containers, its graph kinds): a run given some of its
    `choices` measures those alone. The lab's run and the family's measure run take them as a list under
    `keyword` ("shapes"); the command line as `flag` ("--shape"), once per value; `noun` ("input shape") names one
    in messages and help."""

    keyword: str
    flag: str
    noun: str
    choices: tuple[str, ...]


@dataclass(frozen=True)
class SizeAxis:
    """What a size asked of the run (`--sizes`) means for a family: `meaning` says it ("n, the elements sorted"),
    `keywords` are the parameters of its measure run that take the sizes, and `least` is the smallest size it can
    measure."""

    meaning: str
    keywords: tuple[str, ...]
    least: int = 1


@dataclass(frozen=True)
class FamilyModel:
    """A family's kinds of experiment, and its sizes per preset: `presets` maps a preset's name to the values of
    the family's fields, which `Preset` takes by keyword (every preset gives every field)."""

    kinds: tuple[ExperimentKind, ...]
    presets: Mapping[str, Mapping[str, Any]] = field(default_factory=dict)
    fractions: tuple[str, ...] = ()
    """Its fields that hold fractions above 0 and below 1 (load factors); the others hold whole numbers of 1 or
    more, alone or as lists of sizes."""
    refusal: Callable[[Mapping[str, Any]], str] = _no_refusal
    """Why a preset's fields (by name, each of its kind) cannot be measured together; '' where they can."""
    filters: tuple[Filter, ...] = ()
    """The choices of what it measures that a run may narrow."""
    size_axis: SizeAxis | None = None
    """What sizes asked of a run mean to it; None where it takes none but its presets'."""

    @property
    def fields(self) -> tuple[str, ...]:
        """The names of the family's preset fields, in the order it declares them."""
        return tuple(dict.fromkeys(name for values in self.presets.values() for name in values))
