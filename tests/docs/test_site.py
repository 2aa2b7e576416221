"""The built site, as a reader's browser sees it: every page opens in headless chromium without a script error and
fetches nothing from outside the site, every player on a family page plays to its end, the search finds the lab's
words, and every internal link and anchor resolves. scripts/docs runs these after building docs/_build/html."""

import functools
import html
import re
import shutil
import threading
from html.parser import HTMLParser
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import unquote, urlsplit

import pytest

SITE = Path(__file__).resolve().parents[2] / "docs" / "_build" / "html"
PAGES = sorted(path.relative_to(SITE).as_posix() for path in SITE.rglob("*.html"))
FAMILY_PAGES = [page for page in PAGES if page.startswith("families/") and page != "families/index.html"]

pytestmark = pytest.mark.skipif(not PAGES, reason="no site in docs/_build/html: scripts/docs builds it")


class QuietHandler(SimpleHTTPRequestHandler):
    def log_message(self, format, *args):  # noqa: A002 (the name the base class gives it)
        pass


@pytest.fixture(scope="module")
def origin():
    """The site served on the loopback, as a reader's server would serve it (file:// pages may not script frames)."""
    server = ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=str(SITE)))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield f"http://127.0.0.1:{server.server_address[1]}"
    server.shutdown()
    server.server_close()


@pytest.fixture(scope="module")
def browser():
    sync_api = pytest.importorskip("playwright.sync_api")
    chromium = shutil.which("chromium")
    if chromium is None:
        pytest.skip("Debian's chromium is not installed (scripts/test installs it)")
    with sync_api.sync_playwright() as playwright:
        launched = playwright.chromium.launch(executable_path=chromium, args=["--no-sandbox"])
        yield launched
        launched.close()


@pytest.fixture
def opened(browser, origin):
    """A browser tab that refuses every request leaving the site and keeps what went wrong."""
    context = browser.new_context()
    troubles = []

    def only_the_site(route):
        if route.request.url.startswith(origin + "/"):
            route.continue_()
        else:
            troubles.append(f"requested {route.request.url}")
            route.abort()

    context.route("**/*", only_the_site)
    tab = context.new_page()
    tab.on("pageerror", lambda error: troubles.append(f"script error: {error}"))
    tab.on("console", lambda message: message.type == "error" and troubles.append(f"console: {message.text}"))
    tab.on("requestfailed", lambda request: troubles.append(f"failed: {request.url}"))
    tab.on(
        "response", lambda response: response.status >= 400 and troubles.append(f"{response.status}: {response.url}")
    )
    yield tab, troubles
    context.close()


@pytest.mark.parametrize("page", PAGES)
def test_a_page_opens_without_errors_or_network(page, opened, origin):
    tab, troubles = opened
    tab.goto(f"{origin}/{page}", wait_until="load")
    tab.wait_for_timeout(200)  # scripts that run after load (search index, theme) report by then
    assert not troubles, "\n".join(troubles)


@pytest.mark.parametrize(("page", "framed"), [*((page, 2) for page in FAMILY_PAGES), ("gallery.html", 8)])
def test_every_player_framed_on_a_page_plays_to_its_end(page, framed, opened, origin):
    """A family page frames its animation and its race; the gallery every family's."""
    tab, troubles = opened
    tab.goto(f"{origin}/{page}", wait_until="load")
    for frame in tab.locator("iframe.player").all():
        frame.scroll_into_view_if_needed()  # a lazy frame loads once it nears the viewport
    tab.wait_for_function(
        f"[...document.querySelectorAll('iframe.player')].filter(f => f.contentDocument?.body?.dataset.ready === 'yes').length === {framed}"
    )
    players = [frame for frame in tab.frames if "/players/" in frame.url]
    assert len(players) == framed
    for player in players:
        player.wait_for_selector("body[data-ready=yes]")
        player.locator("#speed").fill("5")  # the fastest speed: 10^5 steps a second
        player.locator("#play").click()
        player.wait_for_function("document.body.dataset.step === document.getElementById('slider').max")
        assert player.locator(".ending").count() > 0, f"{player.url} ended without its answer"
        assert player.locator("#errors").inner_text() == ""
    assert not troubles, "\n".join(troubles)


@pytest.mark.parametrize(
    ("words", "found_on"),
    [
        ("cannot tell", "reading-a-report.html"),
        ("judged on", "reading-a-report.html"),
        ("Kruskal", "families/graph.html"),
        ("load factor", "families/hashing.html"),
    ],
)
def test_the_search_finds_the_labs_words(words, found_on, opened, origin):
    tab, troubles = opened
    tab.goto(f"{origin}/search.html?q={words.replace(' ', '+')}", wait_until="load")
    tab.wait_for_selector(f"#search-results a[href*='{found_on}']")
    assert not troubles, "\n".join(troubles)


def signatures(page):
    """The text of every signature line on a built page."""
    lines = re.findall(r'<dt class="sig sig-object py"[^>]*>(.*?)</dt>', (SITE / page).read_text(), re.S)
    return [" ".join(html.unescape(re.sub(r"<[^>]+>|¶", "", line)).split()) for line in lines]


def test_quorvils_signatures_are_the_stubs_with_every_overload():
    # help() shows pybind11's C++ types; the site shows the stubs' Python ones, each overload on a line of its own.
    shown = [line for page in FAMILY_PAGES for line in signatures(page)]
    assert shown and not [line for line in shown if "std::" in line]
    assert "class Graph(arg0: dict[int, set[tuple[int, int]]], /)" in shown
    assert "quicksort_int.sort(arg0: vector_int | list[int], /) → datetime.timedelta" in shown


class Targets(HTMLParser):
    """The anchors a page defines and the site-relative references it makes."""

    LINKING = {"a": "href", "link": "href", "img": "src", "script": "src", "iframe": "src", "source": "src"}

    def __init__(self):
        super().__init__()
        self.anchors, self.references = set(), []

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        self.anchors.update(attributes[key] for key in ("id", "name") if attributes.get(key))
        reference = attributes.get(self.LINKING.get(tag, ""))
        if reference and not urlsplit(reference).scheme and not reference.startswith("//"):
            self.references.append(reference)


@functools.cache
def targets(path):
    parsed = Targets()
    parsed.feed(path.read_text(encoding="utf-8"))
    return parsed


def test_every_internal_link_and_anchor_resolves():
    broken = []
    for page in PAGES:
        source = SITE / page
        for reference in targets(source).references:
            parts = urlsplit(reference)
            target = (source.parent / unquote(parts.path)).resolve() if parts.path else source
            if target.is_dir():
                target = target / "index.html"
            if not target.is_file():
                broken.append(f"{page}: {reference} (no such file)")
            elif parts.fragment and target.suffix == ".html" and unquote(parts.fragment) not in targets(target).anchors:
                broken.append(f"{page}: {reference} (no such anchor)")
    assert PAGES and not broken, "\n".join(broken)


def test_every_word_a_lab_page_explains_links_to_its_place_on_the_site():
    """A report and a comparison link each word they use to the site's explanation of it; each of those places is
    here, as it will be where the site is published."""
    pytest.importorskip("matplotlib")
    from quorvil_lab.comparison_report import COMPARISON_TERMS
    from quorvil_lab.report import REPORT_TERMS

    wanted = [("reading-a-report.html", anchor) for anchor in [*REPORT_TERMS.values(), *COMPARISON_TERMS.values()]]
    missing = [f"{page}#{anchor}" for page, anchor in [*wanted, ("benchmarks.html", "")]
               if not (SITE / page).is_file() or (anchor and anchor not in targets(SITE / page).anchors)]  # fmt: skip
    assert not missing, missing
