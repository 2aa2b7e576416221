"""The family's findings: how each search's comparisons grow."""

from quorvil_lab.analysis import FamilyAnalysis, KindAnalysis, peer_lines
from quorvil_lab.results import Experiment, model_names


def findings(experiment: Experiment) -> list[str]:
    lines = [
        f"{series.label} search: comparisons per search grow as {model_names(series.verdict.models, 'n')}."
        for series in experiment.series
        if series.verdict and series.verdict.basis == "comparisons"
    ]
    return lines + peer_lines(experiment, "found", "a sorted list", "n")


ANALYSIS = FamilyAnalysis((KindAnalysis("searching", findings=findings),))
