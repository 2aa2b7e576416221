"""The notebook views of results, experiments, comparisons and traces, registered with the display hook when
this module is imported."""

from __future__ import annotations

from quorvil_lab import display
from quorvil_lab.comparison import Comparison
from quorvil_lab.comparison_report import notebook_html as comparison_html
from quorvil_lab.report import experiment_notebook_html, notebook_html
from quorvil_lab.results import Experiment, Results

display.register(Results, notebook_html)
display.register(Experiment, experiment_notebook_html)
display.register(Comparison, comparison_html)
try:
    from quorvil_lab.animate import inline_page
    from quorvil_lab.trace import Trace
except ImportError:  # the native trace module was not built: there is no trace to show
    pass
else:
    display.register(Trace, inline_page)
