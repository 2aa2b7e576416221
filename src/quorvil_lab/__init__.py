"""quorvil_lab: measures quorvil's algorithms, fits their growth, overlays theory, plots and reports.

The library comes first and the ``quorvil-lab`` command is a thin layer over it::

    from pathlib import Path
    import quorvil_lab
    from quorvil_lab.experiments import sorting

    results = quorvil_lab.run(["sorting"], preset="quick", seed=7)      # a whole family, analysed
    verdicts = {s.title: s.verdict for e in results.experiments for s in e.series}  # models, slope, slope_ci
    quorvil_lab.write_report(results, Path("lab-report"))              # results.json, PNGs, index.html

    # Two runs compared: ratio new/base per series and size, its 95% interval and whether it is real.
    comparison = quorvil_lab.compare_runs(quorvil_lab.load_results(Path("before/results.json")), results)
    quorvil_lab.write_comparison(comparison, Path("comparison"))        # comparison.json, PNGs, index.html

    # One experiment with chosen sizes and shapes, drawn into a matplotlib figure:
    preset = quorvil_lab.PRESETS["quick"]
    [experiment] = sorting.run(preset, seed=7, containers=["vector_int"], shapes=["sorted"], sizes=[500, 1000, 2000])
    verdict = quorvil_lab.verdict(experiment.find("FIRST", "sorted"))  # verdict.models == ('x2',)

    # Your own sort beside quorvil's: a callable that takes a list and returns it sorted.
    with_yours = quorvil_lab.run(["sorting"], preset="quick", contenders={"my quicksort": my_sort})
    [(name, figure), (memory_name, memory)] = quorvil_lab.figures(experiment)  # time, then memory, against n
    figure.savefig(name)

numpy, matplotlib and rich come with the ``lab`` extra; the peers (numpy, scipy, networkx,
python-igraph, ortools) with the ``peers`` extra, each used when it can be imported.
"""

# Names imported here are kept private (or deleted) so that dir() shows the API alone.
import importlib as _importlib
import typing as _typing

from quorvil_lab import display as _display

if _typing.TYPE_CHECKING:
    from quorvil_lab.analysis import analyse
    from quorvil_lab.compare import compare_runs
    from quorvil_lab.comparison import Comparison
    from quorvil_lab.comparison_report import write_comparison
    from quorvil_lab.conformance import FamilyCheckError
    from quorvil_lab.errors import FitError, InputError, InputTypeError, LabError, SchemaError, UserCodeError
    from quorvil_lab.family import Family
    from quorvil_lab.fitting import verdict
    from quorvil_lab.measure import Progress
    from quorvil_lab.plots import figures
    from quorvil_lab.presets import Preset
    from quorvil_lab.report import Report, write_report
    from quorvil_lab.results import Experiment, Point, Results, Series, Verdict
    from quorvil_lab.runner import FAMILIES, PRESETS, check_family, load_results, run

# Names load on first use, so that the command line can say which extra is missing instead of
# failing on an import.
_HOMES = {
    "Comparison": "comparison",
    "compare_runs": "compare",
    "analyse": "analysis",
    "verdict": "fitting",
    "write_comparison": "comparison_report",
    "FAMILIES": "runner",
    "InputError": "errors",
    "InputTypeError": "errors",
    "LabError": "errors",
    "UserCodeError": "errors",
    "FitError": "errors",
    "Progress": "measure",
    "figures": "plots",
    "PRESETS": "runner",
    "Preset": "presets",
    "Report": "report",
    "write_report": "report",
    "Experiment": "results",
    "Point": "results",
    "Results": "results",
    "SchemaError": "errors",
    "Series": "results",
    "Verdict": "results",
    "load_results": "runner",
    "run": "runner",
    "check_family": "runner",
    "Family": "family",
    "FamilyCheckError": "conformance",
}

__all__ = sorted(_HOMES)


def _notebook_views() -> None:
    from quorvil_lab import notebook  # noqa: F401  (registers the views with the display hook as it loads)


# The model shows itself through views it does not import; they are loaded with the first object shown.
_display.load_on_first_use(_notebook_views)


def __getattr__(name: str) -> object:
    if name not in _HOMES:
        raise AttributeError(f"module 'quorvil_lab' has no attribute {name!r}")
    return getattr(_importlib.import_module(f"quorvil_lab.{_HOMES[name]}"), name)


def __dir__() -> list[str]:
    return list(__all__)
