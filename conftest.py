"""Collects the Python transcripts of the README and of the site's pages under docs/ as tests (pytest's testpaths
name both)."""

import doctest
import re
from importlib.util import find_spec

from sybil import Sybil
from sybil.evaluators.doctest import DocTestEvaluator, OutputChecker
from sybil.parsers import markdown, rest
from sybil.parsers.abstract.codeblock import PythonDocTestOrCodeBlockParser
from sybil.parsers.abstract.doctest import DocTestStringParser

# What a run measures, which differs from one run to the next: durations, and the nanoseconds of a hash
# table operation, the first number of its (found, (nanoseconds, count)) result. Counts are compared.
MEASURED = [
    (re.compile(r"datetime\.timedelta\([^)]*\)"), "datetime.timedelta(...)"),
    (re.compile(r"\((True|False), \(\d+, "), r"(\1, (NANOSECONDS, "),
]


class MeasuredValuesChecker(OutputChecker):
    """Sybil's checker, comparing transcripts with the measured values masked on both sides."""

    @staticmethod
    def mask(text: str) -> str:
        for pattern, replacement in MEASURED:
            text = pattern.sub(replacement, text)
        return text

    def check_output(self, want: str, got: str, optionflags: int) -> bool:
        return super().check_output(self.mask(want), self.mask(got), optionflags)


class TranscriptEvaluator(DocTestEvaluator):
    def __init__(self) -> None:
        super().__init__()
        self.runner = doctest.DocTestRunner(checker=MeasuredValuesChecker(), verbose=False)


class RestTranscriptParser(PythonDocTestOrCodeBlockParser):
    """Python code blocks of reStructuredText (`.. code-block:: python`), transcripts or plain code."""

    codeblock_parser_class = rest.CodeBlockParser


def transcript_parser(kind: type[PythonDocTestOrCodeBlockParser]) -> PythonDocTestOrCodeBlockParser:
    parser = kind()
    parser.doctest_parser = DocTestStringParser(TranscriptEvaluator())
    return parser


def document_namespace(namespace: dict[str, object]) -> None:
    """What the documents' skip conditions read: whether the lab's extra is installed (the sanitizer run has none)."""
    namespace["LAB_EXTRA"] = all(find_spec(name) is not None for name in ("numpy", "matplotlib", "rich"))


pytest_collect_file = Sybil(
    # The site's reference entries are reStructuredText inside its Markdown pages (autodoc writes reST), so their
    # examples are reST code blocks.
    parsers=[
        transcript_parser(markdown.PythonCodeBlockParser),
        transcript_parser(RestTranscriptParser),
        markdown.SkipParser(),
    ],
    patterns=["README.md", "docs/*.md", "docs/*/*.md"],
    excludes=["docs/_*/*"],
    setup=document_namespace,
).pytest()
