"""The sorting family's findings: where quicksort turns quadratic, and how it compares with its peers."""

from __future__ import annotations

from quorvil_lab.analysis import FamilyAnalysis, KindAnalysis, alone, finding, listed, peer_lines
from quorvil_lab.results import Experiment, Finding

QUADRATIC_WEIGHT = 1.0
"""A strategy that turns quadratic is what a student came to see: the more of them, the more so."""


def _findings(experiment: Experiment) -> list[Finding]:
    container = str(experiment.params.get("container", experiment.id))
    own = [s for s in experiment.series if s.source == "quorvil"]
    strategies = list(dict.fromkeys(s.label for s in own))
    quadratic: dict[str, list[str]] = {}
    for series in own:
        if alone(series, "x2"):
            quadratic.setdefault(series.group, []).append(series.label)
    lines = []
    if quadratic:
        parts = [
            ("every strategy" if labels == strategies else listed(labels)) + f" on {shape} input"
            for shape, labels in quadratic.items()
        ]
        said = f"Quicksort of {container} turns quadratic (n²) for " + "; ".join(parts) + "."
        share = sum(map(len, quadratic.values())) / max(1, len({(s.label, s.group) for s in own}))
        lines.append(finding(experiment, said, "quadratic", QUADRATIC_WEIGHT * (1 + share) / 2))
    lines += peer_lines(experiment, "random", f"random {container}", "n")
    return lines


def _inputs(experiment: Experiment, shape: str) -> str:
    return f"{shape} {experiment.params.get('container', experiment.id)}"


ANALYSIS = FamilyAnalysis((KindAnalysis("sorting", findings=_findings, where=_inputs),))
