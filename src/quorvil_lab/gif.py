"""A short GIF of a trace for slides, drawn with matplotlib: the state at evenly spaced steps, each drawn by its
family's scene part from the state its trace part replays."""

from __future__ import annotations

import copy
import io
from collections.abc import Callable, Sequence
from typing import TYPE_CHECKING

from quorvil_lab import scenes
from quorvil_lab.trace import Trace, states

if TYPE_CHECKING:
    from matplotlib.axes import Axes

FRAMES = 40
FRAMES_PER_SECOND = 8
Progress = Callable[[int, int], None]
"""Told the frames drawn and the frames there are, as each is drawn."""


def bars(axes: Axes, heights: Sequence[float], colours: Sequence[str], width: float = 1.0) -> None:
    """A bar per height, side by side, drawn as one collection: as a patch each, a thousand bars take a second a
    frame."""
    import numpy as np
    from matplotlib.collections import PolyCollection

    tops = np.asarray(heights, dtype=float)
    left = np.arange(len(tops)) - width / 2
    corners = np.empty((len(tops), 4, 2))
    corners[:, :, 0] = np.stack([left, left, left + width, left + width], axis=1)
    corners[:, :, 1] = 0
    corners[:, 1:3, 1] = tops[:, None]
    axes.add_collection(PolyCollection(list(corners), facecolors=colours, edgecolors="none"))
    axes.autoscale_view()


def gif_data(recorded: Trace, progress: Progress | None = None) -> bytes:
    """The GIF's bytes: frames evenly spaced over the steps, at most FRAMES of them, and one at the end. Made in
    memory, so that the file asked for is written whole, or not at all, by the caller."""
    # Drawn on a figure of its own with the Agg canvas: no pyplot, no backend switched for the whole process.
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from PIL import Image

    from quorvil_lab.plots import LabFigure

    lengths = [len(steps) for steps in scenes.steps_by_event(recorded)]
    total = sum(lengths)
    stride = max(-(-total // FRAMES), 1)  # at most FRAMES, and the end
    frames, done = [], 0
    # A frame at the end of the event whose steps cross each stride: the state drawn is the state at its step.
    for length, state in zip(lengths, states(recorded), strict=True):
        before, done = done, done + length
        if done // stride > before // stride or (done == total and before < total):
            frames.append((done, copy.deepcopy(state)))  # the replay goes on changing it
    figure = LabFigure(figsize=(6.4, 3.6), dpi=80)  # its text shown as written
    canvas = FigureCanvasAgg(figure)
    axes = figure.subplots()
    draw = scenes.part(recorded).draw
    images = []
    for drawn, (index, state) in enumerate(frames, 1):
        axes.clear()
        draw(axes, state, recorded, index == total)
        axes.set_title(f"{recorded.algorithm}: step {index:,} of {total:,}", fontsize=10)
        canvas.draw()  # type: ignore[no-untyped-call]
        pixels = canvas.buffer_rgba()  # type: ignore[no-untyped-call]
        images.append(Image.frombuffer("RGBA", canvas.get_width_height(), pixels).convert("RGB"))
        if progress is not None:
            progress(drawn, len(frames))
    made = io.BytesIO()
    images[0].save(made, format="GIF", save_all=True, append_images=images[1:], loop=0,
                   duration=1000 // FRAMES_PER_SECOND)  # fmt: skip
    return made.getvalue()
