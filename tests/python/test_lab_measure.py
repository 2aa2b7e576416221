"""The measurement core on contenders of known cost: the sweep cuts a series at the budget and measures it no further,
cheap points get extra rounds, and the peak memory a call adds is what it allocated."""

import time

import pytest

from quorvil_lab.measure import (
    EXTRA_ROUNDS,
    Case,
    CountBudget,
    Silent,
    Sweep,
    Uncountable,
    lab_clock,
    measure_in_turns,
)
from quorvil_lab.results import Experiment

pytest.importorskip("numpy")  # the bench module reads its rows with the lab extra

from quorvil_lab.bench import with_peak_memory  # noqa: E402


def case(size):
    return Case("flat", size, {"n": size}, lambda: (size, size, {"n": size}), f"n = {size}")


def test_a_series_stops_at_the_first_size_whose_fastest_call_is_over_the_budget():
    slow = lab_clock("slow", call=lambda size: time.sleep(size / 1000))
    quick = lab_clock("quick", call=lambda size: size)
    experiment = Experiment("e", "test", "test", "sizes in ms of sleep")
    # A budget far from every call but the one past it: a busy machine stretches a sleep of 2 ms, not to 50.
    Sweep(experiment, "n", 0.05, 1, Silent()).run(map(case, (1, 2, 100, 200)), [slow, quick])
    cut, whole = experiment.find("slow", "flat"), experiment.find("quick", "flat")
    assert [p.x for p in cut.points] == [1, 2, 100] and "stopped growing after n = 100" in cut.cut
    assert [p.x for p in whole.points] == [1, 2, 100, 200] and whole.cut is None


def refuses_from_2(case):
    if case[0] >= 2:
        raise Uncountable("its steps cannot be counted: it refuses")
    return {"steps": 1.0}


def grouped_case(size, group):
    return Case(group, size, {"n": size}, lambda: ((size, group), size, {"n": size}), f"{group}, n = {size}")


def test_a_counted_series_is_timed_at_three_sizes_then_counted_as_far_as_its_count_budget_goes():
    # Over the budget from its first size; counted as n² on flat input: at n = 200 its count is foreseen at 40,000,
    # within the limit, at n = 400 at 160,000, past it. On steep input, as n³, it is past the limit at once.
    counted = lab_clock("counted", call=lambda _: time.sleep(0.06),
                        tally=lambda case: {"steps": float(case[0] ** (3 if case[1] == "steep" else 2))})  # fmt: skip
    refused = lab_clock("refused", call=lambda case: case, tally=refuses_from_2)
    experiment = Experiment("e", "test", "test", "counted past the cut")
    sweep = Sweep(experiment, "n", 0.05, 1, Silent(), CountBudget(limit=50_000, seconds=10))
    sweep.run(
        [grouped_case(n, group) for n in (1, 2, 100, 200, 400) for group in ("steep", "flat")], [counted, refused]
    )
    cut, steep = experiment.find("counted", "flat"), experiment.find("counted", "steep")
    assert [p.x for p in cut.points] == [1, 2, 100] and "stopped growing after n = 100" in cut.cut
    assert [(p.x, p.samples, p.counts) for p in cut.counted] == [(200, [], {"steps": 40_000.0})]
    assert [p.x for p in steep.points] == [1, 2, 100] and steep.counted == []
    # Counted on its first size alone, it keeps no count anywhere: every point of it is judged on its time.
    whole = experiment.find("refused", "flat")
    assert [p.x for p in whole.points] == [1, 2, 100, 200, 400] and not any(p.counts for p in whole.points)
    assert [note for note in experiment.notes if note.startswith("refused")] == [
        "refused: its steps cannot be counted: it refuses (on steep, n = 2); its verdicts are judged on its time."
    ]


def test_cheap_points_get_extra_rounds_and_costly_ones_only_those_asked_for():
    cheap = measure_in_turns([lab_clock("cheap", call=lambda size: size)], 1, 3)
    costly = measure_in_turns([lab_clock("costly", call=lambda size: time.sleep(0.02))], 1, 3)
    assert len(cheap.samples["cheap", ""]) == 3 * EXTRA_ROUNDS
    assert len(costly.samples["costly", ""]) == 3


def test_the_peak_memory_of_a_call_is_what_it_allocated():
    size = 64 * 2**20
    holds = with_peak_memory(lab_clock("holds", call=lambda _: len(b"x" * size)))  # every page written
    none = with_peak_memory(lab_clock("none", call=lambda _: 0))
    turns = measure_in_turns([holds, none], 0, 1, adaptive=False)
    held, idle = (turns.samples[label, ""][0].counts["peak_bytes"] for label in ("holds", "none"))
    assert 0.95 * size <= held < 1.2 * size and idle < size / 16
