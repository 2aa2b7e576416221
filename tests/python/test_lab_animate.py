"""quorvil-lab animate, run in-process: the pages it writes, opened in a real browser, and its bad input."""

import base64
import gzip
import html
import json
import random
import re
import shutil
import subprocess
import sys

import pytest

import quorvil

for extra in ("numpy", "matplotlib", "rich"):
    pytest.importorskip(extra)

from quorvil_lab import animate as animation  # noqa: E402
from quorvil_lab.cli import main  # noqa: E402
from quorvil_lab.errors import InputError  # noqa: E402
from quorvil_lab.experiments import graph as graph_experiments  # noqa: E402
from quorvil_lab.gif import FRAMES  # noqa: E402
from quorvil_lab.runner import FAMILIES, chosen_families  # noqa: E402
from quorvil_lab.scenes import scene  # noqa: E402

CHROMIUM = shutil.which("chromium")


def family_trace(family, **options):
    """A trace of the registered family named, as `animate FAMILY` makes it."""
    return animation.family_trace(chosen_families(family)[family], **options)


def sorting_trace(values, strategy):
    return FAMILIES["sorting"].trace.record(values, strategy)


needs_chromium = pytest.mark.skipif(
    CHROMIUM is None, reason="Debian's chromium is not installed (scripts/test installs it)"
)


def animate(capsys, *argv):
    status = main(["animate", *map(str, argv)])
    out, err = capsys.readouterr()
    return status, out, err


def rendered(page, at="end", width=1300):
    """The page's DOM once its script has run and jumped to the step `at`, in a window `width` pixels wide, and
    the browser's log."""
    done = subprocess.run(
        [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--enable-logging=stderr", "--v=0",
         f"--window-size={width},800",
         "--virtual-time-budget=20000", "--dump-dom", f"{page.resolve().as_uri()}#{at}"],
        capture_output=True, text=True, timeout=180, check=True,
    )  # fmt: skip
    return done.stdout, done.stderr


def shown(dom, attribute):
    found = re.search(rf'{attribute}="([^"]*)"', dom)
    assert found, f"no {attribute} in the page"
    return html.unescape(found.group(1))


def counters(dom):
    return {name: int(value.replace(",", "")) for name, value in re.findall(r'data-name="([^"]*)">([\d,]+)<', dom)}


def step_total(dom):
    """The steps the page says it has, as its reader reads them."""
    return int(re.search(r'id="steps">([\d,]+)<', dom).group(1).replace(",", ""))


def assert_played_cleanly(dom, log):
    assert shown(dom, "data-ready") == "yes"
    assert re.search(r'<pre id="errors"></pre>', dom), "the page reported errors"
    assert "Uncaught" not in log and ":CONSOLE(" not in log, log


@needs_chromium
def ending_facts(dom):
    """The answer the last step shows, by name, once the ending is in view: each value as found, and as shown."""
    assert re.search(r'<div class="ending">', dom), "no ending in view"
    found = re.findall(r'data-fact="([^"]*)" data-value="([^"]*)">([^<]*)<', dom)
    for _, value, text in found:
        if re.fullmatch(r"-?\d+", html.unescape(value)):
            assert html.unescape(text) == f"{int(html.unescape(value)):,}"
    return {name: html.unescape(value) for name, value, _ in found}


def kruskal_weight(recorded):
    graph = quorvil.graph.Graph()
    for vertex in range(recorded.params["vertices"]):
        graph.add_vertex(vertex)
    for u, v, weight in recorded.result["edges"]:
        graph.add_edge(u, v, weight)
    return sum(weight for _, _, weight in quorvil.graph.kruskal(graph)[0].get_edges()) // 2


def optimum(recorded):
    values, weights = recorded.result["values"], recorded.result["weights"]
    return quorvil.dynamic_programming.knapsack(recorded.params["capacity"], values, weights)[1]


# What each family's last step must show, against the engines themselves.
ENDINGS = [
    (["sorting"], lambda facts, _: facts["sorted"] == "true" and int(facts["elements"]) == 32),
    (["hashing", "--table", "chaining"], lambda facts, t: int(facts["probes"]) == t.totals["probes"]),
    (["hashing"], lambda facts, t: int(facts["keys stored"]) == int(0.9 * 32) - 1),  # one removed
    (["graph", "--algorithm", "prim"], lambda facts, t: int(facts["tree weight"]) == kruskal_weight(t)),
    (["graph", "--kind", "grid"], lambda facts, t: int(facts["tree weight"]) == kruskal_weight(t)),
    (["knapsack"], lambda facts, t: int(facts["value"]) == optimum(t)),
    (["knapsack", "--solver", "greedy"], lambda facts, t: int(facts["optimum"]) == optimum(t) >= int(facts["value"])),
]


@needs_chromium
@pytest.mark.parametrize(("argv", "holds"), ENDINGS)
def test_the_last_step_shows_the_answer_and_the_printed_step_count(argv, holds, tmp_path, capsys):
    page = tmp_path / "end.html"
    status, out, _ = animate(capsys, *argv, "--out", page)
    assert status == 0
    dom, log = rendered(page)
    assert_played_cleanly(dom, log)
    steps = step_total(dom)
    assert int(shown(dom, "data-step")) == steps
    assert f": {steps:,} steps; " in out.splitlines()[0]
    options = {
        key.removeprefix("--").replace("class", "instance_class"): value for key, value in zip(argv[1::2], argv[2::2])
    }
    recorded = family_trace(argv[0], **options)
    assert holds(ending_facts(dom), recorded)
    if recorded.params.get("solver") == "exact":  # every capacity column in view at 1,300 pixels
        assert int(shown(dom, "data-columns-in-view")) == recorded.params["capacity"] + 1


RACES = [
    (["sorting", "--race", "FIRST,MEDIAN_OF_THREE", "--shape", "sorted", "--n", 48], ("FIRST", "MEDIAN_OF_THREE")),
    (["hashing", "--race", "open-addressing,chaining"], ("open-addressing", "chaining")),
    (["graph", "--race", "kruskal,prim"], ("kruskal", "prim")),
    (["knapsack", "--race", "exact,greedy"], ("exact", "greedy")),
]


@needs_chromium
@pytest.mark.parametrize(("argv", "lanes"), RACES)
def test_a_race_ends_its_lighter_lane_first_and_shows_every_ending(argv, lanes, tmp_path, capsys):
    page = tmp_path / "race.html"
    status, out, _ = animate(capsys, *argv, "--out", page)
    assert status == 0 and len(out.splitlines()) >= len(lanes)
    family, raced = (
        argv[0],
        {"sorting": "pivot", "hashing": "table", "graph": "algorithm", "knapsack": "solver"}[argv[0]],
    )
    options = {key.removeprefix("--"): value for key, value in zip(argv[3::2], argv[4::2])}
    work = [scene(family_trace(family, **options, **{raced: lane}))["work"]["total"] for lane in lanes]
    lighter = work.index(min(work))
    dom, log = rendered(page, f"step={min(work)}")
    assert_played_cleanly(dom, log)
    finished = re.findall(r'class="lane" data-finished="(yes|no)"', dom)
    assert finished == ["yes" if lane == lighter else "no" for lane in range(len(lanes))]
    dom, log = rendered(page)
    assert_played_cleanly(dom, log)
    assert re.findall(r'class="lane" data-finished="(yes|no)"', dom) == ["yes"] * len(lanes)
    assert len(re.findall(r'<div class="ending">', dom)) == len(lanes)


# Moves the page's slider as a reader would, once the player is ready, and leaves in the page what each lane shows:
# its caption at every position, and at a tenth of the way, half way, nine tenths and the end its step, its
# counters, its ending's facts and whether each row label of its tables is in the window.
READER = """<script>
(function read() {
  if (document.body.dataset.ready !== "yes") { setTimeout(read, 10); return; }
  const slider = document.getElementById("slider");
  const total = Number(slider.max);
  const lanes = () => [...document.querySelectorAll(".lane")];
  const number = (text) => Number(text.replace(/,/g, ""));
  const go = (position) => { slider.value = position; slider.dispatchEvent(new Event("input")); };
  const inView = (cell) => {
    const box = cell.getBoundingClientRect();
    return box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight;
  };
  const captions = [];
  for (let position = 1; position <= total; position++) {
    go(position);
    lanes().forEach((lane, i) => captions.push([i, lane.querySelector(".what").textContent]));
  }
  const seen = [Math.ceil(total / 10), Math.floor(total / 2), Math.floor((total * 9) / 10), total].map((position) => {
    go(position);
    return { position, lanes: lanes().map((lane) => ({
      step: number(lane.querySelector(".step").textContent),
      counters: Object.fromEntries([...lane.querySelectorAll(".counters .value")]
        .map((value) => [value.dataset.name, number(value.textContent)])),
      facts: Object.fromEntries([...lane.querySelectorAll("[data-fact]")].map((fact) => [fact.dataset.fact, fact.dataset.value])),
      labels: [...lane.querySelectorAll("table tr > :first-child")].map((cell) => [cell.textContent, inView(cell)]),
    })) };
  });
  const out = document.createElement("pre");
  out.id = "read";
  out.textContent = JSON.stringify({ total, seen, captions });
  document.body.append(out);
})();
</script>"""


def read_by_slider(page, width=1300):
    """What READER found on the page, in a window `width` pixels wide."""
    read = page.with_name("read-" + page.name)
    read.write_text(page.read_text().replace("</body>", READER + "</body>"))
    dom, log = rendered(read, "step=0", width)
    assert_played_cleanly(dom, log)
    found = re.search(r'<pre id="read">([^<]*)</pre>', dom)
    assert found, "the reader found no page to read"
    return json.loads(html.unescape(found.group(1)))


def said_twice(caption, names):
    """What a caption says twice: a word of the step's name again in its account, or a pair of words twice."""
    name = max((name for name in names if caption.startswith(name + ": ")), key=len, default="")

    def words(text):
        return re.findall(r"[a-z]{2,}", text.lower())

    account = words(caption[len(name) :])
    pairs = list(zip(words(caption), words(caption)[1:], strict=False))
    return {word for word in words(name) if len(word) > 3 and word in account} | {
        " ".join(pair) for pair in pairs if pairs.count(pair) > 1
    }


def fact_count(value):
    """A fact as a counter counts it: a number, or the things a list names."""
    return int(value) if re.fullmatch(r"-?\d+", value) else len([item for item in value.split(", ") if item])


def lanes_of(page):
    """The scene of each lane, as the page carries it."""
    packed = re.search(r'<script type="application/octet-stream" id="scene">([^<]*)</script>', page.read_text())
    data = json.loads(gzip.decompress(base64.b64decode(packed.group(1))))
    return data.get("race", [data])


# Every single page and every race, at the width the tests read them at; and a race's tables in a narrow window.
PAGES = [(argv, 1300) for argv, _ in ENDINGS] + [(argv, 1300) for argv, _ in RACES]
PAGES.append((["knapsack", "--race", "exact,greedy"], 800))


@needs_chromium
@pytest.mark.parametrize(
    ("argv", "width"), PAGES, ids=[f"{' '.join(map(str, argv))} at {width}" for argv, width in PAGES]
)
def test_every_page_reads_the_same_from_counters_lanes_tables_and_captions(argv, width, tmp_path, capsys):
    """At every point a reader may stop, each lane shows its progress, its tables keep their row labels in the
    window, its counters end on the facts of its ending, and no caption says a thing twice."""
    page = tmp_path / "page.html"
    assert animate(capsys, *argv, "--out", page)[0] == 0
    read = read_by_slider(page, width)
    for at in read["seen"]:
        for lane in at["lanes"]:
            assert lane["step"] > 0, f"a lane has not started at {at['position']} of {read['total']}"
            assert all(in_view for _, in_view in lane["labels"]), (at["position"], lane["labels"])
    for lane in read["seen"][-1]["lanes"]:
        shared = lane["counters"].keys() & lane["facts"].keys()
        assert shared, lane  # each family counts something its ending tells
        assert {name: lane["counters"][name] for name in shared} == {
            name: fact_count(lane["facts"][name]) for name in shared
        }
    names = [["finished", *(kind["name"] for kind in lane["kinds"])] for lane in lanes_of(page)]
    repeated = {(caption, *sorted(said_twice(caption, names[lane]))) for lane, caption in read["captions"]}
    assert not {said for said in repeated if len(said) > 1}


def test_four_lanes_of_a_thousand_elements_fit_in_five_megabytes(tmp_path, capsys):
    page = tmp_path / "race.html"
    argv = ["sorting", "--race", "FIRST,LAST,MIDDLE,MEDIAN_OF_THREE", "--shape", "sorted", "--n", 1000]
    assert animate(capsys, *argv, "--out", page)[0] == 0
    text = page.read_text()
    assert page.stat().st_size < 5_000_000 and not re.search(r"\b(src|href)=|<link|@import|url\(", text)


@needs_chromium
def test_first_on_sorted_input_ends_sorted_with_the_engines_comparison_count(tmp_path, capsys):
    page = tmp_path / "q.html"
    status, _, err = animate(capsys, "sorting", "--pivot", "FIRST", "--shape", "sorted", "--n", 32, "--out", page)
    assert (status, err) == (0, "")
    dom, log = rendered(page)
    assert_played_cleanly(dom, log)
    bars = [int(value) for value in shown(dom, "data-values").split(",")]
    assert bars == sorted(bars) and len(bars) == 32
    expected = sorting_trace(bars, "FIRST")  # the same sorted input again
    assert counters(dom)["comparisons"] == expected.totals["comparisons"] == 32 * 33 // 2 - 1
    assert int(shown(dom, "data-step")) == step_total(dom)


@needs_chromium
def test_a_thousand_elements_fit_in_five_megabytes_and_play_without_errors(tmp_path, capsys):
    page = tmp_path / "q.html"
    assert animate(capsys, "sorting", "--shape", "sorted", "--n", 1000, "--out", page)[0] == 0
    assert page.stat().st_size < 5_000_000
    for at in ("step=250000", "end"):
        dom, log = rendered(page, at)
        assert_played_cleanly(dom, log)
    assert counters(dom)["comparisons"] == 1000 * 1001 // 2 - 1


@needs_chromium
@pytest.mark.parametrize("family", list(FAMILIES))
def test_every_family_has_a_telling_default_that_plays(family, tmp_path, capsys, monkeypatch):
    monkeypatch.chdir(tmp_path)
    status, out, err = animate(capsys, family)
    assert (status, err) == (0, "")
    page = tmp_path / f"{family}.html"
    assert str(page) in out.replace("\n", "")
    dom, log = rendered(page)
    assert_played_cleanly(dom, log)
    assert sum(counters(dom).values()) > 0


@pytest.mark.parametrize(
    ("argv", "message"),
    [
        (["sorting", "--pivot", "NOPE"], "argument --pivot: invalid choice: 'NOPE'"),
        (["sorting", "--n", "0"], "--n must be from 1 to 1000 for sorting, not 0"),
        (["sorting", "--n", "many"], "argument --n: invalid int value: 'many'"),
        (["sorting", "--seed", "-1"], "argument --seed: must be a whole number from 0 to 4294967295, not '-1'"),
        (["--seed", str(2**32), "sorting"], "argument --seed: must be a whole number from 0 to 4294967295"),
        (["hashing", "--load", "1.5"], "--load must be from 0 to 1, not 1.5"),
        (["hashing", "--hash", "nope"], "unknown hash 'nope'"),
        (["hashing", "--hash", ":foo"], "argument --hash: expected MODULE:FUNCTION, not ':foo'"),
        (["hashing", "--hash", ".x:y"], "argument --hash: expected MODULE:FUNCTION, not '.x:y'"),
        (["hashing", "--hash", "math:nothing"], "argument --hash: 'math' has no function 'nothing'"),
        (["hashing", "--hash", "math:pi"], "argument --hash: 'math' has no function 'pi'"),
        (["hashing", "--hash", "builtins:str"], "hash 'builtins:str' returned '"),
        (["hashing", "--hash", "operator:neg"], "hash 'operator:neg' returned -"),
        (["knapsack", "--n", "30", "--solver", "exact"], "too large to watch"),
        (["trees"], "argument FAMILY: invalid choice: 'trees'"),
        (["sorting", "--algorithm", "prim"], "--algorithm is an option of animate graph, not of animate sorting"),
        (["graph", "--class", "subset sum"], "--class is an option of animate knapsack, not of animate graph"),
        (["hashing", "--pivot"], "--pivot is an option of animate sorting, not of animate hashing"),
        # Files that cannot be written are refused before the page is.
        (["sorting", "--gif", "/dev/full"], "--gif /dev/full: expected a file name ending in .gif"),
        (["sorting", "--gif", "{tmp}/x.txt"], "--gif {tmp}/x.txt: expected a file name ending in .gif"),
        (["sorting", "--gif", "{tmp}/nowhere/x.gif"], "--gif {tmp}/nowhere/x.gif: the folder {tmp}/nowhere does not"),
        (["sorting", "--gif", "{tmp}"], "--gif {tmp}: expected a file name ending in .gif"),
        # A race: two to four contenders of the family, each once.
        (["sorting", "--race", "FIRST"], "--race takes 2 to 4 contenders, not 1"),
        (["sorting", "--race", "FIRST,LAST,MIDDLE,MEDIAN_OF_THREE,FIRST"], "--race takes 2 to 4 contenders, not 5"),
        (["sorting", "--race", "FIRST,NOPE"], "--race: unknown contender 'NOPE' of sorting; choose from FIRST"),
        (["sorting", "--race", "kruskal,prim"], "--race: kruskal is a contender of graph, not of sorting"),
        (["graph", "--race", "prim,prim"], "--race: prim twice; each lane races a contender of its own"),
        (["knapsack", "--race", "exact,greedy", "--gif", "{tmp}/x.gif"], "--gif draws one trace, not a race"),
    ],
)
def test_bad_options_get_one_line_and_status_2(argv, message, tmp_path, capsys):
    status, out, err = animate(capsys, *(arg.format(tmp=tmp_path) for arg in argv), "--out", tmp_path / "page.html")
    assert (status, out) == (2, "")
    assert err.startswith("quorvil-lab: error: ") and message.format(tmp=tmp_path) in err and err.count("\n") == 1
    assert not (tmp_path / "page.html").exists()


@pytest.mark.parametrize(
    ("family", "own", "others"),
    [("sorting", ["--pivot", "--shape"], ["--table", "--kind", "--solver"]), ("graph", ["--kind"], ["--pivot"])],
)
def test_a_familys_help_shows_its_own_options(family, own, others, capsys):
    status, out, _ = animate(capsys, family, "--help")
    assert status == 0
    assert all(option in out for option in ["--n", "--seed", "--out", "--gif", *own])
    assert not any(option in out for option in others)


def test_shared_options_may_come_before_the_family(tmp_path, capsys):
    status, out, _ = animate(capsys, "--n", 12, "--seed", 3, "sorting", "--out", tmp_path / "q.html")
    assert status == 0
    assert "quicksort, pivot FIRST: " in out and "after 77 comparisons," in out  # n(n + 1)/2 - 1 on sorted input


def test_a_hash_function_given_as_module_and_function(tmp_path, capsys):
    status, out, _ = animate(
        capsys, "hashing", "--hash", "builtins:abs", "--table", "chaining", "--out", tmp_path / "h.html"
    )
    assert status == 0 and "chaining hash table" in out


def test_the_showcase_has_one_page_and_one_race_per_family(tmp_path):
    written = animation.write_showcase(tmp_path, FAMILIES)
    assert set(written) == set(FAMILIES)
    for name in (name for names in written.values() for name in names.values()):
        page = (tmp_path / name).read_text()
        # Self-contained: nothing loaded from a file or the network.
        assert page.startswith("<!DOCTYPE html>") and not re.search(r"\b(src|href)=|<link|@import|url\(", page)


def test_a_trace_shows_itself_in_a_notebook():
    shown_inline = sorting_trace([3, 1, 2], "LAST")._repr_html_()
    assert shown_inline.startswith("<iframe srcdoc=") and "&lt;!DOCTYPE html&gt;" in shown_inline


@pytest.mark.parametrize(
    "argv",
    [["sorting", "--n", 12], ["sorting", "--n", 1000], ["hashing", "--n", 8], ["graph", "--n", 10, "--algorithm", "prim"],
     ["knapsack", "--n", 4], ["knapsack", "--solver", "greedy"]],
)  # fmt: skip
def test_a_gif_for_slides(argv, tmp_path, capsys):
    """The GIF tells its frames as it draws them, ends on the last step and names its file."""
    from PIL import Image

    gif = tmp_path / "slides.gif"
    status, out, _ = animate(capsys, *argv, "--out", tmp_path / "page.html", "--gif", gif)
    assert status == 0 and gif.read_bytes().startswith(b"GIF89a")
    with Image.open(gif) as image:
        frames = image.n_frames
    told = re.findall(r"^GIF: (\d+) of (\d+) frames drawn$", out, re.MULTILINE)
    assert told[0] == ("1", str(frames)) and out.splitlines()[-1] == f"GIF: {gif}"
    assert frames <= FRAMES + 1  # however many steps: a thousand elements sort in half a million


def test_a_gif_leaves_the_process_matplotlib_as_it_was(tmp_path):
    """Drawn on a figure of its own: a notebook's backend and pyplot's figures are none of its business."""
    script = (
        "import sys; from pathlib import Path; from quorvil_lab.animate import family_trace; "
        "from quorvil_lab.runner import FAMILIES; "
        "from quorvil_lab.gif import gif_data; "
        f"Path({str(tmp_path / 'a.gif')!r}).write_bytes(gif_data(family_trace(FAMILIES['sorting'], n=8))); "
        "print('matplotlib.pyplot' in sys.modules)"
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120, check=True)
    assert done.stdout.split() == ["False"]
    assert (tmp_path / "a.gif").read_bytes().startswith(b"GIF89a")


@pytest.mark.parametrize(
    ("family", "options", "refusal"),
    [
        ("sorting", {"colour": "red"}, "'colour': not an option of animate sorting"),
        ("graph", {"algorithm": "dijkstra"}, "--algorithm must be one of kruskal, prim, not 'dijkstra'"),
        ("sorting", {"seed": 2**32}, "seed: must be a whole number from 0"),
        ("knapsack", {"n": 0}, "--n must be from 1 to 30 for knapsack"),
        ("heaps", {}, "unknown family 'heaps'"),
    ],
)
def test_the_library_checks_a_trace_as_the_command_line_does(family, options, refusal):
    with pytest.raises(InputError, match=re.escape(refusal)):
        family_trace(family, **options)


@pytest.mark.parametrize("kind", graph_experiments.KINDS)
def test_every_small_graph_the_command_takes_is_simple_and_sparse_ones_have_the_edges_asked_for(kind):
    """The smallest sizes are where a graph of distinct pairs has too few vertices to hold them."""
    for edges in range(1, 40):
        vertices, made = graph_experiments.make_graph(kind, edges, random.Random(edges))
        pairs = {(u, v) for u, v, _ in made}
        assert len(pairs) == len(made) and all(0 <= u < v < vertices for u, v in pairs), (edges, made)
        assert kind != "sparse random" or len(made) == edges


def test_the_exact_solver_takes_as_many_items_as_its_help_promises(capsys):
    from quorvil_lab.experiments.knapsack import CLASSES
    from quorvil_lab.families.knapsack.scene import EXACT_ITEMS

    assert f"which {EXACT_ITEMS} items never exceed" in " ".join(animate(capsys, "knapsack", "--help")[1].split())
    for instance_class in CLASSES:
        for seed in range(10):
            family_trace("knapsack", n=EXACT_ITEMS, seed=seed, instance_class=instance_class)
