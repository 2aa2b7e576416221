"""How the lab's objects show themselves in a notebook: the views register an HTML renderer per type here, and
an object's `_repr_html_` asks for one. The model and the measurements never import the views they are shown
by; where no view is registered, a notebook shows the object's plain repr.

The package registers its views here when it is imported (quorvil_lab/__init__.py), to be loaded on the first
object shown: drawing needs matplotlib, which a run without a notebook never loads.
"""

from __future__ import annotations

from collections.abc import Callable
from typing import Any

Renderer = Callable[[Any], str]

_renderers: dict[type, Renderer] = {}
_loaders: list[Callable[[], object]] = []


def register(kind: type, renderer: Renderer) -> None:
    """Shows objects of `kind` (and its subclasses) in a notebook as `renderer` draws them."""
    _renderers[kind] = renderer


def load_on_first_use(loader: Callable[[], object]) -> None:
    """Runs `loader` (which registers renderers) before the first object is shown."""
    _loaders.append(loader)


def html(shown: object) -> str | None:
    """The notebook's HTML of `shown`, or None (the plain repr) where no view is registered for its type."""
    while _loaders:
        _loaders.pop(0)()
    renderer = next((render for kind, render in _renderers.items() if isinstance(shown, kind)), None)
    return None if renderer is None else renderer(shown)
