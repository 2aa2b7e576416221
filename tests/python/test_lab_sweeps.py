"""Runs over sizes, a budget and filters of the user's choosing, on the command line (in-process) and through the
library alike: what they refuse before any work, what they measure, what results.json says was asked, and the cut
note that says which budget would extend a series."""

import json
import math
import re
import time

import pytest
from hypothesis import given
from hypothesis import strategies as st

for extra in ("numpy", "matplotlib", "rich"):
    pytest.importorskip(extra)

from quorvil_lab import measure, presets, runner  # noqa: E402
from quorvil_lab.checks import filters_of  # noqa: E402
from quorvil_lab.cli import main  # noqa: E402
from quorvil_lab.errors import InputError, InputTypeError  # noqa: E402
from quorvil_lab.measure import Case, Silent, Sweep, extending_budget, lab_clock  # noqa: E402
from quorvil_lab.results import Asked, Experiment  # noqa: E402
from quorvil_lab.runner import FAMILIES, load_results, run  # noqa: E402

TINY = presets.Preset(
    "tiny", "for tests", 1, 10.0,
    {"sorting": {"sort_sizes": (64,)},
     "hashing": {"hash_slots": 64, "hash_loads": (0.25, 0.5), "hash_searches": 20},
     "graph": {"graph_edges": (40,)},
     "knapsack": {"knapsack_items": (8,), "knapsack_range": 20, "greedy_items": (50,), "quality_instances": 2}},
)  # fmt: skip
SIZES_WORDS = "must be A..B (doubling from A up to B) or a list a,b,c of whole numbers of 1 or more, not"


@pytest.fixture(autouse=True)
def tiny_preset(monkeypatch):
    monkeypatch.setitem(runner.PRESETS, "tiny", TINY)


@pytest.fixture
def nothing_measured(monkeypatch):
    """Any measurement fails the test: what is refused is refused before any work."""

    def measured(*_):
        raise AssertionError("measured before refusing")

    monkeypatch.setattr(measure.Sweep, "measure", measured)


# Each bad value on the command line and through the library, and the words each says it in: the command line
# quotes what was typed, the library shows the value it was handed.
REFUSED = [
    (["--sizes", "0..10"], f"{SIZES_WORDS} '0..10'", {"sizes": "0..10"}, InputError, f"{SIZES_WORDS} '0..10'"),
    (["--sizes", "10..5"], "'10..5' runs backwards: in A..B, A is at most B", {"sizes": "10..5"}, InputError,
     "'10..5' runs backwards: in A..B, A is at most B"),
    (["--sizes", "x"], f"{SIZES_WORDS} 'x'", {"sizes": "x"}, InputError, f"{SIZES_WORDS} 'x'"),
    (["--sizes", "8,,16"], f"{SIZES_WORDS} '8,,16'", {"sizes": [64, 0]}, InputError, f"{SIZES_WORDS} [64, 0]"),
    (None, None, {"sizes": []}, InputError, f"{SIZES_WORDS} []"),
    (None, None, {"sizes": [8.0, 16]}, InputTypeError, f"{SIZES_WORDS} [8.0, 16]"),
    (None, None, {"sizes": 64}, InputTypeError, f"{SIZES_WORDS} 64"),
    (["--budget", "-1"], "must be a number of seconds above 0, not '-1'", {"budget": -1}, InputError,
     "budget: must be a number of seconds above 0, not -1"),
    (["--budget", "nan"], "must be a number of seconds above 0, not 'nan'", {"budget": math.nan}, InputError,
     "budget: must be a number of seconds above 0, not nan"),
    (["--budget", "inf"], "must be a number of seconds above 0, not 'inf'", {"budget": math.inf}, InputError,
     "budget: must be a number of seconds above 0, not inf"),
    (["--budget", "0"], "must be a number of seconds above 0, not '0'", {"budget": "2"}, InputTypeError,
     "budget: must be a number of seconds above 0, not '2'"),
    (["--repeats", "0"], "must be a whole number of 1 or more, not '0'", {"repeats": 0}, InputError,
     "repeats: must be a whole number of 1 or more, not 0"),
    (["--repeats", "-1"], "must be a whole number of 1 or more, not '-1'", {"repeats": -1}, InputError,
     "repeats: must be a whole number of 1 or more, not -1"),
    (["--repeats", "x"], "must be a whole number of 1 or more, not 'x'", {"repeats": "x"}, InputTypeError,
     "repeats: must be a whole number of 1 or more, not 'x'"),
    (["--shape", "squiggly"], "unknown input shape 'squiggly'; choose from random, sorted, reversed, few distinct, "
     "organ pipe", {"shapes": ["squiggly"]}, InputError, "unknown input shape 'squiggly'; choose from random"),
    (None, None, {"shapes": []}, InputError, "shapes: choose at least one input shape of random, sorted"),
    (None, None, {"shapes": [1]}, InputTypeError, "shapes: must be a name or a list of names, not [1]"),
    (["--graph-kind", "grid"], "--graph-kind chooses among what graph measures; name that family among those to run",
     {"graph_kinds": ["grid"]}, InputError, "graph_kinds chooses among what graph measures"),
]  # fmt: skip


@pytest.mark.parametrize("argv, cli_words, keywords, error, words", REFUSED)
def test_bad_sizes_budgets_repeats_and_filters_are_refused_alike_before_any_work(
    argv, cli_words, keywords, error, words, nothing_measured, tmp_path, capsys
):
    if argv is not None:
        status = main(["run", "sorting", "--preset", "tiny", "--out", str(tmp_path), *argv])
        out, err = capsys.readouterr()
        assert (status, out) == (2, "") and err.count("\n") == 1 and err.startswith("quorvil-lab: error: ")
        assert cli_words in err
    with pytest.raises(error, match=re.escape(words)):
        run("sorting", TINY, **keywords)


def test_sizes_below_what_a_family_measures_are_refused_naming_its_size(nothing_measured, tmp_path, capsys):
    status = main(["run", "graph", "--preset", "tiny", "--sizes", "8..64", "--out", str(tmp_path)])
    _, err = capsys.readouterr()
    assert status == 2 and "--sizes: graph measures E, the edges asked" in err and "from 16, not 8" in err
    with pytest.raises(InputError, match="sizes: graph measures E.* from 16, not 8"):
        run("graph", TINY, sizes="8..64")


def series_of(results):
    return {
        (e.id, s.label, s.group): [p.x for p in s.points]
        for e in results.experiments
        for s in e.series
        if e.kind != "knapsack-quality"
    }


def test_sizes_and_filters_measure_just_what_was_asked_in_every_family_and_say_so(tmp_path, capsys):
    filters = ["--container", "vector_int", "--shape", "random", "--strategy", "FIRST",
               "--table", "chaining", "--search", "unsuccessful", "--lab-hash", "multiplicative",
               "--graph-kind", "sparse random", "--algorithm", "Prim",
               "--class", "subset sum", "--solver", "greedy"]  # fmt: skip
    status = main(["run", "--preset", "tiny", "--sizes", "16..40", "--budget", "5", "--out", str(tmp_path), *filters])
    capsys.readouterr()
    assert status == 0
    results = load_results(tmp_path / "results.json")
    over_load = [0.25, 0.5]
    assert series_of(results) == {
        ("sorting-vector_int", "FIRST", "random"): [16, 32],
        ("sorting-vector_int", "numpy.sort", "random"): [16, 32],
        ("sorting-vector_int", "sorted()", "random"): [16, 32],
        ("hashing", "chaining · multiplicative", "unsuccessful"): over_load,
        ("hashing-growth", "chaining · multiplicative", "unsuccessful"): [16, 32],
        ("graph", "Prim", "sparse random"): [16, 32],
        ("knapsack-time", "greedy", "subset sum"): [16, 32],
    }
    saved = json.loads((tmp_path / "results.json").read_text())
    assert saved["budget_seconds"] == 5 and saved["asked"]["sizes"] == [16, 32]
    assert set(saved["asked"]["meaning"]) == set(FAMILIES)
    assert saved["asked"]["filters"]["knapsack"] == {"classes": ["subset sum"], "solvers": ["greedy"]}
    assert results.asked.filters["sorting"] == {"containers": ("vector_int",), "shapes": ("random",),
                                                "strategies": ("FIRST",)}  # fmt: skip


def test_the_library_takes_the_same_sizes_and_filters_as_lists():
    results = run("knapsack", TINY, sizes=[12, 24, 12], classes="uncorrelated", solvers=iter(["greedy", "exact"]))
    found = series_of(results)
    assert set(found) == {("knapsack-time", "exact", "uncorrelated"), ("knapsack-time", "greedy", "uncorrelated")}
    assert found["knapsack-time", "greedy", "uncorrelated"] == [12, 24]
    assert results.asked == Asked((12, 24), {"knapsack": FAMILIES["knapsack"].model.size_axis.meaning},
                                  filters={"knapsack": {"classes": ("uncorrelated",), "solvers": ("exact", "greedy")}})  # fmt: skip


def test_a_run_without_options_asks_nothing_and_an_older_file_loads_so(tmp_path):
    results = run("sorting", TINY, containers=["str"], shapes=["sorted"], strategies=["LAST"])
    assert results.asked.sizes is None and results.asked.budget_seconds is None
    path = tmp_path / "results.json"
    results.save(path)
    older = json.loads(path.read_text())
    del older["asked"]
    path.write_text(json.dumps(older))
    assert load_results(path).asked == Asked() and Asked().describe() == ""


def test_help_names_every_filter_and_what_a_size_is_to_each_family(capsys):
    assert main(["run", "--help"]) == 0
    shown = " ".join(capsys.readouterr().out.split())
    assert all(flag in shown for flag in ("--sizes", "--budget", "--repeats"))
    assert all(takers[0][1].flag in shown for takers in filters_of(FAMILIES).values())
    assert all(family.model.size_axis.meaning in shown for family in FAMILIES.values())


def case(size):
    return Case("flat", size, {"n": size}, lambda: (size, size, {"n": size}), f"n = {size}")


def test_a_cut_says_which_budget_would_extend_it_and_that_budget_does():
    slow = lab_clock("slow", call=lambda size: time.sleep(size / 1000))
    cut_short = Experiment("e", "test", "test", "sizes in ms of sleep")
    Sweep(cut_short, "n", 0.05, 1, Silent()).run(map(case, (1, 100, 200)), [slow])
    note = cut_short.find("slow", "flat").cut
    found = re.search(r"over the budget of 50 ms per call; --budget ([0-9.e-]+) would extend it$", note)
    assert found, note
    extended = Experiment("e", "test", "test", "the same, with the budget the note gave")
    # The budget given is at least four times the call that was cut: a call of 200 ms fits well within it.
    Sweep(extended, "n", float(found[1]), 1, Silent()).run(map(case, (1, 100, 200)), [slow])
    assert [p.x for p in extended.find("slow", "flat").points] == [1, 100, 200]


@given(st.floats(min_value=1e-9, max_value=1e4))
def test_the_budget_that_extends_a_cut_is_a_round_number_above_four_times_its_call(fastest):
    budget = float(extending_budget(fastest))
    mantissa = budget / 10 ** math.floor(math.log10(budget) + 1e-9)
    assert 4 * fastest * (1 - 1e-6) <= budget <= 10 * fastest * (1 + 1e-6)
    assert min(abs(mantissa - step) for step in (1, 2, 5)) < 1e-6
