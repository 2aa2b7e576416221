"""How a run shows its progress: a rich bar per family in a terminal or a notebook, or a line per family."""

from __future__ import annotations

import importlib.util
import sys
from typing import TYPE_CHECKING, Any

from quorvil_lab.measure import Progress, Silent
from quorvil_lab.text import counted, plain

if TYPE_CHECKING:
    from rich.progress import Progress as RichProgress


class Bar:
    """Progress of the run as a rich bar per family, with the current experiment and an ETA.

    With `redraw`, every step redraws the bar itself, the bar never started: a notebook's bar is drawn
    without rich's refresh thread and its capture of stdout, which would outlive a run that never says it
    has ended.
    """

    def __init__(self, bar: RichProgress, redraw: bool = False) -> None:
        self.bar = bar
        self.redraw = redraw
        self.task = bar.add_task("", total=None, visible=False)

    def start(self, family: str, steps: int) -> None:
        self.bar.update(self.task, visible=False)
        self.task = self.bar.add_task(plain(family), total=steps)
        self._drawn()

    def advance(self, description: str) -> None:
        self.bar.update(self.task, description=plain(description), advance=1)
        self._drawn()

    def _drawn(self) -> None:
        if self.redraw:
            self.bar.live.refresh()


def rich_bars(**options: Any) -> RichProgress:
    """rich's Progress with the lab's columns: the step, the bar, steps done, time spent and the ETA."""
    from rich.progress import (
        BarColumn,
        MofNCompleteColumn,
        TextColumn,
        TimeElapsedColumn,
        TimeRemainingColumn,
    )
    from rich.progress import Progress as RichProgress

    # Descriptions name contenders and cases, so they are shown as written, never read as markup.
    columns = (TextColumn("{task.description:<48}", markup=False), BarColumn(), MofNCompleteColumn(), TimeElapsedColumn(),
               TextColumn("ETA"), TimeRemainingColumn())  # fmt: skip
    return RichProgress(*columns, **options)


class FamilyLines:
    """A line as each family starts, where no bar can be drawn."""

    def start(self, family: str, steps: int) -> None:
        print(plain(f"measuring {family}: {counted(steps, 'step')}"), flush=True)

    def advance(self, description: str) -> None:
        pass


def in_notebook() -> bool:
    """Whether this runs in a Jupyter kernel (IPython's shell that talks to a notebook over ZeroMQ)."""
    ipython = sys.modules.get("IPython")
    shell = ipython.get_ipython() if ipython is not None else None
    return type(shell).__name__ == "ZMQInteractiveShell"


def default_progress() -> Progress:
    """Nothing outside a notebook; in one, a bar drawn through ipywidgets where they are installed, and a
    line per family otherwise."""
    if not in_notebook():
        return Silent()
    if importlib.util.find_spec("ipywidgets") is None:
        return FamilyLines()
    return Bar(rich_bars(auto_refresh=False), redraw=True)
