"""The words a reader meets in findings, tables, legends and terminal lines: a ratio within noise is no ranking, a
count takes the noun's number, a size shows its digits, a cut mark means the series stopped before the others,
and a legend hides no line."""

import pytest
from hypothesis import given
from hypothesis import strategies as st

for extra in ("numpy", "matplotlib", "rich"):
    pytest.importorskip(extra)

from quorvil_lab.analysis import ALIKE, relation  # noqa: E402
from quorvil_lab.plots import growth_panels, png_bytes  # noqa: E402
from quorvil_lab.report import CUT_MARK, growth_table  # noqa: E402
from quorvil_lab.results import SECONDS, Experiment, Point, Series  # noqa: E402
from quorvil_lab.runner import FAMILIES  # noqa: E402
from quorvil_lab.text import counted, number  # noqa: E402


@pytest.mark.parametrize(
    "ours, theirs, words",
    [
        ([1.0, 1.0, 1.0], [2.0, 2.0, 2.0], "2.0× faster"),
        ([2.0, 2.0, 2.0], [1.0, 1.0, 1.0], "2.0× slower"),
        ([1.04, 1.04, 1.04], [1.0, 1.0, 1.0], "1.04× slower"),  # no spread at all: even 4% is told
        ([1.0, 1.01, 0.99, 1.0], [1.01, 1.0, 1.02, 0.99], "about as fast"),
        ([1.0, 1.5, 2.4], [1.8, 2.0, 2.2], "cannot tell at this size"),  # 1.3× apart within wide repeats
        ([1.4, 1.5, 1.6], [1.8, 2.0, 2.2], "1.3× faster"),  # as far apart, with narrow repeats
        ([27.0, 28.8, 31.0], [15.0, 18.8, 24.0], "cannot tell at this size"),  # 1.5× apart, not "about as fast"
        ([5.0], [1.0], "cannot tell at this size"),  # one sample each shows no spread to judge by
    ],
)
def test_a_ratio_is_ranked_only_where_its_interval_leaves_out_1(ours, theirs, words):
    assert relation(Point(64, ours), Point(64, theirs)) == words


@given(
    st.lists(st.floats(0.5, 2.0), min_size=2, max_size=8),
    st.lists(st.floats(0.5, 2.0), min_size=2, max_size=8),
)
def test_about_as_fast_never_joins_medians_more_than_alike_apart(ours, theirs):
    words = relation(Point(64, ours), Point(64, theirs))
    ratio = Point(64, ours).median / Point(64, theirs).median
    if words == "about as fast":
        assert 1 / ALIKE <= ratio <= ALIKE
    elif words != "cannot tell at this size":  # a ranking names the side the medians lie on
        assert ("faster" in words) == (ratio < 1)


@pytest.mark.parametrize(
    "shown, expected",
    [
        (number(65536), "65,536"),
        (number(1_684_567.0), "1,684,567"),
        (number(3.3664e6), "3,366,400"),
        (number(1e20), "100,000,000,000,000,000,000"),
        (number(0.7), "0.7"),
        (number(999), "999"),
        (counted(1, "key"), "1 key"),
        (counted(0, "key"), "0 keys"),
        (counted(65536, "key"), "65,536 keys"),
        (counted(1, "series", "series"), "1 series"),
    ],
)
def test_counts_and_sizes_in_words(shown, expected):
    assert shown == expected


@given(st.integers(min_value=0, max_value=2**53))
def test_a_whole_size_reads_back_as_itself_from_an_int_or_a_float(value):
    assert number(value) == number(float(value))
    assert int(number(value).replace(",", "")) == value


def test_the_growth_table_keeps_one_size_per_column_and_marks_only_series_cut_short():
    def series(label, x_name, sizes, cut=None, group="random"):
        return Series(label, group, x_name, SECONDS, cut=cut, points=[Point(x, [x * 1e-9]) for x in sizes])

    experiment = Experiment("knapsack-time", "knapsack", "knapsack-time", "Knapsack", family_record=FAMILIES["knapsack"], series=[
        series("exact", "n·W", [40_000, 1_684_567]),
        series("slow exact", "n·W", [40_000, 400_000], cut="stopped growing"),
        series("greedy", "n", [1_000, 65_536], cut="stopped growing"),  # cut at the largest n: stopped nothing
        # Another group's instances reach a smaller n·W at the same n: its largest is its own.
        series("exact", "n·W", [39_000, 1_500_000], group="subset sum"),
        series("slow exact", "n·W", [39_000, 1_500_000], cut="stopped growing", group="subset sum"),
    ])  # fmt: skip
    table = growth_table(experiment)
    assert table.headers[-2:] == ["largest n·W", "largest n"]
    assert [row[-2:] for row in table.rows] == [
        ["1,684,567", ""], ["400,000" + CUT_MARK, ""], ["", "65,536"], ["1,500,000", ""], ["1,500,000", ""]
    ]  # fmt: skip
    assert [row[1] for row in table.rows] == ["too short to fit: 2 points"] * 5
    assert [note for note in table.notes if "stopped" in note] == ["slow exact, random: stopped growing"]


def _covered(ax, legend, renderer):
    """Points of the axes' lines, sampled finely along each segment on screen, that fall inside the legend."""
    box = legend.get_window_extent(renderer)
    inside = 0
    for line in ax.get_lines():
        screen = line.get_transform().transform(line.get_xydata())
        for (x0, y0), (x1, y1) in zip(screen, screen[1:]):
            inside += sum(box.contains(x0 + (x1 - x0) * t / 40, y0 + (y1 - y0) * t / 40) for t in range(41))
        inside += len(screen) == 1 and box.contains(*screen[0])
    return inside


@pytest.mark.parametrize("contenders", [2, 9])
def test_a_panel_legend_hides_no_line_and_leaves_its_axes_their_width(contenders):
    """A panel's legend goes beside its axes, the figure widened by as much, whether its lines fill the panel or
    leave a corner free: one place for every legend of a kind of figure."""
    experiment = Experiment("e", "sorting", "sorting", "Lines that fill the panel", family_record=FAMILIES["sorting"])
    sizes = [256 * 2**k for k in range(9)]
    for k in range(contenders):
        points = [Point(n, [1e-9 * n ** (1 + k / 4) * (k + 1)] * 3) for n in sizes]
        experiment.series.append(Series(f"contender {k}", "random", "n", SECONDS, points=points))
    fig = growth_panels(experiment)
    width = fig.get_figwidth()
    png_bytes(fig)
    renderer = fig.canvas.get_renderer()
    [ax] = [ax for ax in fig.axes if ax.get_legend() is not None]
    assert _covered(ax, ax.get_legend(), renderer) == 0
    inside = ax.get_window_extent(renderer).contains(*ax.get_legend().get_window_extent(renderer).corners()[0])
    assert not inside and fig.get_figwidth() > width
    assert ax.get_window_extent(renderer).width > 0.2 * fig.get_figwidth() * fig.dpi
