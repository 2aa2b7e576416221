"""A short GIF of a trace for slides, drawn with matplotlib: the state at evenly spaced events."""

from __future__ import annotations

from collections.abc import Callable, Iterator
from pathlib import Path
from typing import Any

from quorvil_lab.trace import Trace

FRAMES = 40
FRAMES_PER_SECOND = 8


def _sorting_states(recorded: Trace) -> Iterator[tuple[list[int], tuple[int, int]]]:
    values, span = list(recorded.result["input"]), (0, len(recorded.result["input"]) - 1)
    for event in recorded.events:
        if event[0] in ("place", "swap"):
            values[event[1]], values[event[2]] = values[event[2]], values[event[1]]
        elif event[0] == "pivot":
            span = (event[1], event[2])
        yield values, span


def _draw_sorting(axes: Any, state: tuple[list[int], tuple[int, int]]) -> None:
    values, (low, high) = state
    colours = ["#4a78c2" if low <= i <= high else "#c8c8c8" for i in range(len(values))]
    axes.bar(range(len(values)), values, width=1.0, color=colours)
    axes.set_yticks([])


def _hashing_states(recorded: Trace) -> Iterator[tuple[list[int], set[int]]]:
    """How many keys each slot or bucket holds, and the slots or buckets the operation has examined."""
    held, seen = [0] * recorded.params["size"], set[int]()
    for event in recorded.events:
        if event[0] == "begin":
            seen = set()
        elif event[0] in ("probe", "compare"):
            seen.add(event[1])
        elif event[0] == "store":
            held[event[1]] += 1
        elif event[0] == "remove":
            held[event[1]] -= 1
        yield held, seen


def _draw_hashing(axes: Any, state: tuple[list[int], set[int]]) -> None:
    held, seen = state
    axes.bar(range(len(held)), [max(count, 0.05) for count in held], width=0.9,
             color=["#e07b00" if slot in seen else "#4a78c2" for slot in range(len(held))])  # fmt: skip
    axes.set_xlabel("slot")


def _knapsack_states(recorded: Trace) -> Iterator[list[list[int]]]:
    rows: list[list[int]] = []
    for event in recorded.events:
        if event[0] == "item":
            rows.append(event[2])
        elif event[0] == "consider" and event[2]:
            rows.append([event[1], event[3]])
        yield rows


def _draw_knapsack(axes: Any, rows: list[list[int]]) -> None:
    if rows and len(rows[0]) > 2:
        axes.imshow(rows, aspect="auto", cmap="Greens")
        axes.set_xlabel("capacity")
        axes.set_ylabel("item")
    else:
        axes.bar([str(item) for item, _ in rows], [room for _, room in rows], color="#2ca02c")
        axes.set_ylabel("room left after each item taken")


def _graph_states(recorded: Trace) -> Iterator[list[tuple[int, int]]]:
    """The tree edges so far: Kruskal's entries joined, Prim's best offers to the vertices taken."""
    accepted: list[tuple[int, int]] = []
    examined, offers = (0, 0), {}
    for event in recorded.events:
        if event[0] == "examine":
            examined = (event[1], event[2])
        elif event[0] == "join":
            accepted.append(examined)
        elif event[0] == "improve":
            offers[event[1]] = (event[3], event[1])
        elif event[0] == "take" and event[1] in offers:
            accepted.append(offers[event[1]])
        yield accepted


def _draw_graph(axes: Any, accepted: list[tuple[int, int]], places: list[list[float]]) -> None:
    axes.scatter([x for x, _ in places], [y for _, y in places], s=12, color="#555")
    for u, v in accepted:
        axes.plot([places[u][0], places[v][0]], [places[u][1], places[v][1]], color="#2ca02c")
    axes.set_axis_off()


Replay = tuple[Callable[[Trace], Iterator[Any]], Callable[[Any, Any], None]]


def _family(recorded: Trace) -> Replay:
    if recorded.family == "graph":
        places = recorded.result["places"]
        return _graph_states, lambda axes, state: _draw_graph(axes, state, places)
    replays: dict[str, Replay] = {
        "sorting": (_sorting_states, _draw_sorting),
        "hashing": (_hashing_states, _draw_hashing),
        "knapsack": (_knapsack_states, _draw_knapsack),
    }
    return replays[recorded.family]


def write_gif(recorded: Trace, path: Path) -> None:
    """About FRAMES frames, evenly spaced over the events, the last one showing the end."""
    # Drawn on a figure of its own with the Agg canvas: no pyplot, no backend switched for the whole process.
    from matplotlib.animation import FuncAnimation, PillowWriter
    from matplotlib.backends.backend_agg import FigureCanvasAgg

    from quorvil_lab.plots import LabFigure

    states, draw = _family(recorded)
    stride = max(len(recorded.events) // FRAMES, 1)
    frames = [
        (index, _snapshot(state))
        for index, state in enumerate(states(recorded), start=1)
        if index % stride == 0 or index == len(recorded.events)
    ]
    figure = LabFigure(figsize=(6.4, 3.6), dpi=80)  # its text shown as written
    FigureCanvasAgg(figure)
    axes = figure.subplots()

    def show(frame: tuple[int, Any]) -> None:
        index, state = frame
        axes.clear()
        draw(axes, state)
        axes.set_title(f"{recorded.algorithm}: event {index} of {len(recorded.events)}", fontsize=10)

    FuncAnimation(figure, show, frames=frames, repeat=False).save(path, writer=PillowWriter(fps=FRAMES_PER_SECOND))


def _snapshot(state: Any) -> Any:
    """A copy of a state that the replay goes on changing."""
    if isinstance(state, tuple):
        return tuple(_snapshot(part) for part in state)
    if isinstance(state, list | set):
        return type(state)(_snapshot(part) for part in state)
    return state
