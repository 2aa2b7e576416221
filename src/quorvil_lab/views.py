"""What a family declares of itself in the views layer: per kind of experiment, its plots and its summary tables,
and the words its part of the page adds. Each family's `views` part exports one `FamilyViews` as VIEWS."""

from __future__ import annotations

from collections.abc import Callable
from dataclasses import dataclass
from typing import TYPE_CHECKING

if TYPE_CHECKING:
    from matplotlib.figure import Figure

    from quorvil_lab.report import Table
    from quorvil_lab.results import Experiment


@dataclass(frozen=True)
class KindViews:
    """How one kind of experiment is shown: `figures`, each a drawer with the suffix of the file it is saved under
    (after the experiment's id), and `tables` (None: the growth table of its series alone)."""

    kind: str
    figures: tuple[tuple[str, Callable[[Experiment], Figure]], ...] = ()
    tables: Callable[[Experiment], list[Table]] | None = None


@dataclass(frozen=True)
class FamilyViews:
    """A family's views, one entry per kind of experiment it measures; `judged_counts_text` says which of its operation
    counts the verdicts are judged on, for the note of every growth table (empty: it counts none)."""

    kinds: tuple[KindViews, ...]
    judged_counts_text: str = ""


def kind_views(experiment: Experiment) -> KindViews:
    """The views of the experiment's kind, by its family; a kind no family declares is shown by its growth table
    alone."""
    family = experiment.family_record
    found = [entry for entry in family.views.kinds if entry.kind == experiment.kind] if family else []
    return found[0] if found else KindViews(experiment.kind)
