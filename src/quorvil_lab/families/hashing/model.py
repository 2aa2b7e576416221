"""The hashing family's results: two experiments, over the load factor and over n at a fixed load factor, whose
series are a table, a hash and a kind of search."""

from __future__ import annotations

from collections.abc import Mapping
from typing import Any

from quorvil_lab.codec import Located
from quorvil_lab.kinds import ExperimentKind, FamilyModel, Filter, SizeAxis
from quorvil_lab.results import Params, Point, Series, SeriesParams
from quorvil_lab.text import counted

SEARCHES = ("successful", "unsuccessful")
PROBES_ERROR = "probes error"
"""The count of a point's standard error of its mean probes: how far another draw of as many searches could move
it. Over n the verdicts weigh each point by it."""
SERIES_PARAMS = ("table", "hash", "search")
TABLE_NAMES = ("open addressing", "chaining")
POOR_BITS = 8
HASH_NAMES = ("identity", "multiplicative", "hash((key,))", f"low {POOR_BITS} bits")
"""The lab's own hash functions."""
GROWTH_LOAD = 0.5
"""The load factor of every table over n."""


def _derived(at: Located, series: Series, __: Params, grouped: SeriesParams) -> SeriesParams:
    if series.label.count(" · ") != 1:
        at.fail("a hashing series is labelled 'table · hash'")
    table, _, hash_name = series.label.partition(" · ")
    return {"table": table, "hash": hash_name} | grouped


def _check_series(at: Located, series: Series) -> None:
    if any(name not in series.params for name in SERIES_PARAMS):
        at.fail(f"a hashing series has the parameters {', '.join(SERIES_PARAMS)}")
    if series.params["search"] not in SEARCHES:
        at.fail(f"a hashing series' search is one of {', '.join(SEARCHES)}")


def _check_point(at: Located, point: Point, _: Series) -> None:
    if not point.x < 1:
        at.fail("a load factor is below 1")


def _check_size(at: Located, point: Point, _: Series) -> None:
    if not point.x.is_integer():
        at.fail("n, the keys stored, is a whole number")


def _load(at: Located) -> Params:
    return {"load": at.field("params").field("load").number(most=1.0, above=0.0)}


def _slots(at: Located) -> Params:
    return {"slots": at.field("params").field("slots").integer(least=1)}


def _cost(at: Located) -> dict[str, Any]:
    cost: dict[str, Any] = {"a": at.field("a").number(), "b": at.field("b").number()}
    b_ci = at.field("b_ci", None).optional()
    dropped = at.field("dropped", None).optional()
    return (
        cost | ({"b_ci": b_ci.number()} if b_ci else {}) | ({"dropped": dropped.choice(("a", "b"))} if dropped else {})
    )


def _table(at: Located) -> dict[str, Any]:
    entry: dict[str, Any] = {"worst_ratio": at.field("worst_ratio").number()}
    for search in SEARCHES:
        found = at.field(search, None).optional()
        if found:
            entry[search] = {key: found.field(key).number() for key in ("measured", "textbook")}
    cost = at.field("cost", None).optional()
    return entry | ({"cost": _cost(cost)} if cost else {})


def _analysis(at: Located) -> dict[str, Any]:
    return {
        "reference_load": at.field("reference_load").number(),
        "tables": {label: _table(entry) for label, entry in at.field("tables").entries()},
    }


def _refusal(sizes: Mapping[str, Any]) -> str:
    """A table filled to the smallest load factor must hold a key: an empty one has no search to time."""
    slots, load = sizes["hash_slots"], min(sizes["hash_loads"])
    if int(load * slots) >= 1:
        return ""
    return (
        f"preset hash_slots: a table of {counted(slots, 'slot')} holds no key at load factor {load}; "
        "give more slots or larger loads"
    )


def _loads(step: float) -> tuple[float, ...]:
    count = round(0.9 / step)
    return tuple(round(0.05 + i * step, 4) for i in range(count + 1))


MODEL = FamilyModel(
    kinds=(
        ExperimentKind(
            "hashing", "search", _derived, lambda _: ("probes",), _check_series, _check_point, _slots, _analysis
        ),
        # Judged on the probes: a count the machine does not change.
        ExperimentKind(
            "hashing-growth",
            "search",
            _derived,
            counts=lambda _: ("probes", PROBES_ERROR),
            check_series=_check_series,
            check_point=_check_size,
            experiment_params=_load,
            judged_counts={"probes": PROBES_ERROR},
        ),
    ),
    presets={
        "quick": {"hash_slots": 2**12, "hash_loads": _loads(0.1), "hash_searches": 400},
        "standard": {"hash_slots": 2**14, "hash_loads": _loads(0.05), "hash_searches": 2_000},
        "full": {"hash_slots": 2**16, "hash_loads": _loads(0.025), "hash_searches": 5_000},
    },
    fractions=("hash_loads",),
    refusal=_refusal,
    filters=(
        Filter("tables", "--table", "table", TABLE_NAMES),
        Filter("lab_hashes", "--lab-hash", "lab hash", HASH_NAMES),
        Filter("searches", "--search", "search", SEARCHES),
    ),
    size_axis=SizeAxis(
        f"n, the keys stored over n, in tables of {1 / GROWTH_LOAD:g}n slots (the sweep over the load factor keeps "
        "the preset's table)",
        ("keys",),
    ),
)
