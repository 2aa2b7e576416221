"""Text from users and files, shown as written: no markup, no mathtext, no terminal control sequences."""

from __future__ import annotations

import re

# Invisible characters that reorder what follows them on screen: embeddings, overrides and isolates.
_BIDI_CONTROLS = "\u202a-\u202e\u2066-\u2069"
_HIDDEN = re.compile(f"[\x00-\x1f\x7f-\x9f{_BIDI_CONTROLS}]")


def _escape(match: re.Match[str]) -> str:
    code = ord(match.group())
    return f"\\x{code:02x}" if code < 0x100 else f"\\u{code:04x}"


def plain(text: str) -> str:
    """`text` with every control character shown as a visible escape: C0 and C1 controls and DEL (newline and
    tab included) as \\xNN, the bidirectional controls as \\uNNNN; everything else unchanged.

    A terminal acts on such characters (an escape sequence sets the window title or clears the screen), and a
    line written from a name must stay one line.
    """
    return _HIDDEN.sub(_escape, text)


def number(value: float) -> str:
    """A count or a size as a reader reads it: whole values with thousands separators (1,684,567), others (load
    factors) in at most three significant digits. Never in exponent form, which hides a size's digits."""
    if float(value).is_integer():
        return f"{round(value):,}"
    return f"{value:,.3g}" if abs(value) < 1000 else f"{value:,.0f}"


def counted(count: int, noun: str, nouns: str | None = None) -> str:
    """'1 point', '2 points', '65,536 keys': the count with the noun it takes; `nouns` where the plural is not
    the noun with an s."""
    return f"{number(count)} {noun if count == 1 else nouns or noun + 's'}"
