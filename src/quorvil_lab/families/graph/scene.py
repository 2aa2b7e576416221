"""The graph family's animation: its options, its pseudo-code and steps, its ending and its GIF frame."""

from __future__ import annotations

from collections.abc import Iterator
from importlib import resources
from typing import TYPE_CHECKING, Any

from quorvil_lab.families.graph import measure as experiments
from quorvil_lab.families.graph import trace as family_trace
from quorvil_lab.measure import seeded
from quorvil_lab.scenes import FamilyScene, StepKind, Steps
from quorvil_lab.trace import Trace, states

if TYPE_CHECKING:
    from matplotlib.axes import Axes


def make(size: int, seed: int, kind: str, algorithm: str) -> Trace:
    vertices, edges = experiments.make_graph(kind, size, seeded(seed, "animate", kind, size))
    return family_trace.record(algorithm, vertices, edges, kind)


KRUSKAL_LINES = (
    "sort every entry by weight   (each comparison is an engine step)",
    "for each entry (u, v, w) in that order:   (an engine step)",
    "  a ← find(u);  b ← find(v)",
    "  if a ≠ b:  accept (u, v);  union(a, b)",
    "  else:  reject (u, v): it would close a cycle",
)
KRUSKAL_KINDS = {
    "sort": StepKind("sorting", 0, ("engine steps", "weights compared"), by_first_argument=True, work=True),
    "examine": StepKind("entry examined", 1, ("engine steps", "entries examined"), work=True),
    "pass over": StepKind("entry to no vertex passed over", 1, ("engine steps", "entries examined"), work=True),
    "find": StepKind("root found", 2, ("finds",)),
    "join": StepKind("accepted; components joined", 3, ("edges accepted",)),
    "reject": StepKind("rejected: closes a cycle", 4, ("edges rejected",)),
    "reject again": StepKind("the other entry of an edge already decided", 4),
}
PRIM_LINES = (
    "for each vertex r not yet taken, smallest first:  r starts a new tree",
    "  while some offer is left:",
    "    u ← the vertex of the lightest offer;  take u",
    "    for each entry (u, v, w):   (an engine step)",
    "      if v is not taken and w beats v's best offer:",
    "        v's best offer ← w, from u",
)
PRIM_KINDS = {
    "root": StepKind("new tree", 0, ("trees",)),
    "take": StepKind("vertex taken", 2, ("vertices taken",)),
    "examine": StepKind("entry examined", 3, ("engine steps",), work=True),
    "pass over": StepKind("entry to no vertex passed over", 3, ("engine steps",), work=True),
    "improve": StepKind("better offer", 5, ("improvements",)),
}


def lines(recorded: Trace) -> tuple[str, ...]:
    return KRUSKAL_LINES if recorded.params["algorithm"] == "kruskal" else PRIM_LINES


def kinds(recorded: Trace) -> dict[str, StepKind]:
    return KRUSKAL_KINDS if recorded.params["algorithm"] == "kruskal" else PRIM_KINDS


def steps(recorded: Trace) -> Iterator[Steps]:
    """The events, with Kruskal's sort, whose comparisons show nothing on the graph, as one step per entry of the
    order it makes, each with its share of the comparisons: in a race the sort moves on as its work is spent. An
    edge is rejected once, its other entry only passed by."""
    sort = _sort_steps(recorded)
    compared = 0
    decided: set[tuple[int, int]] = set()
    for event, state in zip(recorded.events, states(recorded), strict=True):
        if event[0] == "compare":
            compared += 1
            shown = [step for step, after in sort if after <= compared]
            sort = sort[len(shown) :]
            yield shown
            continue
        found: Steps = [*(step for step, _ in sort), (event[0], list(event[1:]))]
        sort = []
        if event[0] in ("join", "reject"):
            u, v = state.examined[:2]
            edge = (min(u, v), max(u, v))
            if event[0] == "reject" and edge in decided:
                found[-1] = ("reject again", list(event[1:]))
            decided.add(edge)
        yield found


def _sort_steps(recorded: Trace) -> list[tuple[tuple[str, list[Any]], int]]:
    """Kruskal's sort as steps, each an entry in the order the sort makes (the order in which the entries are then
    examined: every one is) with its even share of the comparisons, and the comparison after which it is shown."""
    order: list[list[Any]] = [
        [event[1], event[2], event[3]] if event[0] == "examine" else [event[1], None, event[2]]
        for event in recorded.events
        if event[0] in ("examine", "pass over")
    ]
    if recorded.params["algorithm"] != "kruskal" or not order:
        return []
    compared = sum(1 for event in recorded.events if event[0] == "compare")
    after = [compared * (rank + 1) // len(order) for rank in range(len(order))]
    return [(("sort", [spent - before, *entry]), spent) for entry, before, spent in zip(order, [0, *after], after)]


def ending(recorded: Trace, answer: dict[str, Any]) -> str:
    forest = "spanning tree" if answer["components"] <= 1 else f"spanning forest of {answer['components']} components"
    return (
        f"{forest}: weight {answer['tree weight']:,}, {answer['tree edges']} edges on {answer['vertices']} vertices, "
        f"after {answer['engine steps']:,} engine steps"
    )


def draw(axes: Axes, state: family_trace.State, recorded: Trace, finished: bool) -> None:
    places = recorded.result["places"]
    axes.scatter([x for x, _ in places], [y for _, y in places], s=12, color="#555")
    for u, v, _ in state.tree:
        axes.plot([places[u][0], places[v][0]], [places[u][1], places[v][1]], color="#2ca02c")
    axes.set_axis_off()


SCENE = FamilyScene(
    what="Kruskal's or Prim's spanning tree of one graph",
    size=(24, 300),
    size_meaning="edges",
    options=(
        ("--kind", {"choices": experiments.KINDS, "default": "sparse random", "help": "(default: sparse random)"}),
        ("--algorithm", {"choices": family_trace.ALGORITHMS, "default": "kruskal", "help": "(default: kruskal)"}),
    ),
    raced="--algorithm",
    # The shared measure of a race: the engines' own step count, weights compared and entries examined.
    work="engine steps",
    make=make,
    lines=lines,
    kinds=kinds,
    steps=steps,
    ending=ending,
    draw=draw,
    view=resources.files(__package__).joinpath("view.js"),
    showcase={"kind": "sparse random", "algorithm": "kruskal", "n": 24},
    race_showcase={"race": ("kruskal", "prim"), "kind": "sparse random", "n": 24},
    showcase_text="Watch Kruskal's union–find reject every edge that would close a cycle.",
    race_text="Race Kruskal against Prim on the same graph, engine step for engine step.",
)
