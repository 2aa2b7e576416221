"""A short GIF of a trace for slides, drawn with matplotlib: the state at evenly spaced steps, each drawn by its
family's scene part from the state its trace part replays."""

from __future__ import annotations

import copy
import tempfile
from pathlib import Path
from typing import Any

from quorvil_lab import scenes
from quorvil_lab.trace import Trace, states

FRAMES = 40
FRAMES_PER_SECOND = 8


def gif_data(recorded: Trace) -> bytes:
    """The GIF's bytes: about FRAMES frames, evenly spaced over the steps, the last one showing the end. Made in a
    private folder, so that the file asked for is written whole, or not at all, by the caller."""
    # Drawn on a figure of its own with the Agg canvas: no pyplot, no backend switched for the whole process.
    from matplotlib.animation import FuncAnimation, PillowWriter
    from matplotlib.backends.backend_agg import FigureCanvasAgg

    from quorvil_lab.plots import LabFigure

    total = scenes.step_count(recorded)
    stride = max(total // FRAMES, 1)
    frames, done = [], 0
    # A frame at the end of the event whose steps cross each stride: the state drawn is the state at its step.
    for steps, state in zip(scenes.steps_by_event(recorded), states(recorded), strict=True):
        before, done = done, done + len(steps)
        if done // stride > before // stride or (done == total and before < total):
            frames.append((done, copy.deepcopy(state)))  # the replay goes on changing it
    figure = LabFigure(figsize=(6.4, 3.6), dpi=80)  # its text shown as written
    FigureCanvasAgg(figure)
    axes = figure.subplots()
    draw = scenes.part(recorded).draw

    def show(frame: tuple[int, Any]) -> None:
        index, state = frame
        axes.clear()
        draw(axes, state, recorded, index == total)
        axes.set_title(f"{recorded.algorithm}: step {index} of {total}", fontsize=10)

    with tempfile.TemporaryDirectory(prefix="quorvil-lab-") as folder:
        made = Path(folder) / "animation.gif"
        FuncAnimation(figure, show, frames=frames, repeat=False).save(made, writer=PillowWriter(fps=FRAMES_PER_SECOND))
        return made.read_bytes()
