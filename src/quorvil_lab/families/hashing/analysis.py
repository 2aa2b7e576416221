"""The hashing family's analysis: per table and hash, the cost of a probe and the probes against the textbook's;
over n, how the probes per search grow as the table does at a fixed load factor."""

from __future__ import annotations

import statistics
from typing import Any

from quorvil_lab.analysis import FamilyAnalysis, KindAnalysis, finding, listed
from quorvil_lab.errors import FitError
from quorvil_lab.families.hashing.model import SEARCHES
from quorvil_lab.fitting import fit_line
from quorvil_lab.results import Experiment, Finding, Series
from quorvil_lab.text import number

CLUSTERS_WEIGHT = 0.7
GROWS_WEIGHT = 0.6
"""How much a student would underline a hash that clusters its keys, and probes that grow with n."""

REFERENCE_LOAD = 0.7
"""The load factor at which the hashing table compares measured probes with the textbook's."""


def linear_probing_successful(load: float) -> float:
    """Expected slots examined by a search that finds its key under linear probing: ½(1 + 1/(1−α))."""
    return 0.5 * (1 + 1 / (1 - load))


def linear_probing_unsuccessful(load: float) -> float:
    """Expected slots examined by a search that misses, the empty slot included: ½(1 + 1/(1−α)²)."""
    return 0.5 * (1 + 1 / (1 - load) ** 2)


def chaining_successful(load: float, keys: int) -> float:
    """Expected keys compared by a search that finds one of `keys` keys: 1 + α/2 − α/(2n).

    New keys go to the front of their chain, so the key inserted j-th is passed by the keys inserted
    after it into the same chain, (n − j)/m on average.
    """
    return 1 + load / 2 - load / (2 * keys)


def chaining_unsuccessful(load: float) -> float:
    """Expected keys compared by a search that misses: the whole chain, α on average."""
    return load


def mean_probes(table: str, search: str, load: float, slots: int) -> float:
    """The textbook mean for a table ("open addressing" or "chaining") of `slots` slots at a load factor,
    for a "successful" or an "unsuccessful" search: the curve the report draws."""
    if table == "open addressing":
        return linear_probing_successful(load) if search == "successful" else linear_probing_unsuccessful(load)
    if search == "successful":
        return chaining_successful(load, max(1, round(load * slots)))
    return chaining_unsuccessful(load)


def _hashing(experiment: Experiment) -> dict[str, Any]:
    """Per table and hash: the cost line a + b·probes, and measured against textbook probes."""
    slots = int(experiment.params["slots"])
    loads = sorted({p.x for s in experiment.series for p in s.points})
    reference = min(loads, key=lambda load: abs(load - REFERENCE_LOAD)) if loads else REFERENCE_LOAD
    pairs: dict[tuple[str, str], list[Series]] = {}
    for series in experiment.series:
        pairs.setdefault((series.params["table"], series.params["hash"]), []).append(series)
    tables: dict[str, Any] = {}
    for (table, _), found in pairs.items():
        entry: dict[str, Any] = {}
        probes, seconds, worst = [], [], 1.0
        for series in sorted(found, key=lambda s: SEARCHES.index(s.params["search"])):
            search = series.params["search"]
            for point in series.points:
                probes.append(point.counts["probes"])
                seconds.append(statistics.median(point.samples))
                expected = mean_probes(table, search, point.x, slots)
                if point.x <= REFERENCE_LOAD + 1e-9 and expected > 0:
                    worst = max(worst, point.counts["probes"] / expected, expected / max(point.counts["probes"], 1e-9))
                if point.x == reference:
                    entry[search] = {"measured": point.counts["probes"], "textbook": expected}
        entry["worst_ratio"] = worst
        try:
            line = fit_line(probes, seconds)
            entry["cost"] = {"a": line.intercept, "b": line.slope}
            if line.slope_ci is not None:  # none where no degree of freedom is left, or the slope was dropped
                entry["cost"]["b_ci"] = line.slope_ci
            if line.dropped:  # fixed at zero, where the free fit went below it
                entry["cost"]["dropped"] = "a" if line.dropped == "intercept" else "b"
        except FitError:
            pass
        tables[found[0].label] = entry
    return {"reference_load": reference, "tables": tables}


def _hashing_findings(experiment: Experiment) -> list[Finding]:
    analysis = experiment.analysis
    load = analysis.get("reference_load")
    lines = []
    for label, entry in analysis.get("tables", {}).items():
        hit = entry.get("successful")
        if hit and hit["measured"] > 2 * hit["textbook"]:
            said = (f"{label}: {hit['measured']:.1f} probes per successful search at α = {load:.2f}, where a uniform "
                    f"hash needs {hit['textbook']:.2f}: this hash clusters its keys.")  # fmt: skip
            lines.append(finding(experiment, said, "clusters", CLUSTERS_WEIGHT))
    return lines


def probes_over_n(series: Series) -> str | None:
    """How the probes per search of a series grow over n, in its verdict's words; None where there is no such
    verdict (too few sizes measured)."""
    verdict = series.verdict
    if verdict is None or verdict.basis != "probes":
        return None
    return verdict.growth(series.x_name)


def _growth_findings(experiment: Experiment) -> list[Finding]:
    """How the probes per search go from the smallest n to the largest: one statement for every series that grows
    alike (most of them stay flat), and one per series that grows otherwise, with its probes."""
    load = number(float(experiment.params["load"]))
    alike: dict[str, list[Series]] = {}
    lines = []
    for series in experiment.series:
        went = probes_over_n(series)
        if went is not None:
            alike.setdefault(went, []).append(series)
        elif series.points:
            first, last = series.points[0], series.points[-1]
            lines.append(finding(experiment, f"{series.title}: probes per search went from "
                                 f"{number(first.counts['probes'])} to {number(last.counts['probes'])} over n = "
                                 f"{number(first.x)} to {number(last.x)} at α = {load}: too few sizes measured to "
                                 "judge how they grow."))  # fmt: skip
    for went, found in alike.items():
        verdict = found[0].verdict
        grows = verdict is not None and (verdict.regimes is not None or "1" not in verdict.models)
        weight = GROWS_WEIGHT if grows else 0.0
        shape = "regimes" if verdict is not None and verdict.regimes is not None else "growth"
        if len(found) == 1:
            lines.append(finding(experiment, _one_growth(experiment, found[0], went, load), shape, weight))
        else:
            smallest, largest = min(s.points[0].x for s in found), max(s.points[-1].x for s in found)
            said = (f"Probes per search: {went} from n = {number(smallest)} to {number(largest)} at α = {load}, "
                    f"{_which(experiment, found)}.")  # fmt: skip
            lines.append(finding(experiment, said, shape, weight))
    return lines


def _one_growth(experiment: Experiment, series: Series, went: str, load: str) -> str:
    first, last = series.points[0], series.points[-1]
    stopped = ", where the time budget stopped it" if experiment.stopped_short(series) else ""
    return (f"{series.title}: probes per search {went} ({number(first.counts['probes'])} to "
            f"{number(last.counts['probes'])} from n = {number(first.x)} to {number(last.x)}{stopped}, at "
            f"α = {load}).")  # fmt: skip


def _which(experiment: Experiment, found: list[Series]) -> str:
    """'for every table, hash and search but low 8 bits', or 'for open addressing · low 8 bits': whichever names
    fewer, the series in it or those left out, each set named by whole hashes and tables where it can."""
    measured = [s for s in experiment.series if s.points]
    left = [s for s in measured if s not in found]
    held, out = _named(measured, found), _named(measured, left)
    if not out:
        return "for every table, hash and search"
    return f"for {listed(held)}" if len(held) <= len(out) else f"for every table, hash and search but {listed(out)}"


def _named(measured: list[Series], chosen: list[Series]) -> list[str]:
    """The chosen series by hash where they hold every series of it, else by table and hash, else by title."""
    names: list[str] = []
    for one in chosen:
        same_hash = [s for s in measured if s.params["hash"] == one.params["hash"]]
        same_label = [s for s in measured if s.label == one.label]
        name = (one.params["hash"] if all(s in chosen for s in same_hash)
                else one.label if all(s in chosen for s in same_label) else one.title)  # fmt: skip
        names += [] if name in names else [name]
    return names


def _searches(_: Experiment, search: str) -> str:
    return f"{search} searches"


ANALYSIS = FamilyAnalysis(
    (
        KindAnalysis("hashing", _hashing, _hashing_findings, _searches),
        KindAnalysis("hashing-growth", findings=_growth_findings, where=_searches),
    )
)
