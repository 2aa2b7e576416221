"""The peer libraries, each used when it can be imported and reported as skipped when it cannot."""

from __future__ import annotations

import importlib
from types import ModuleType

PEERS_EXTRA = "pip install 'quorvil[peers]' (or '.[peers]' from a clone)"


def optional(module: str) -> ModuleType | None:
    """The module, or None when it (or a library it needs) is not installed."""
    try:
        return importlib.import_module(module)
    except ImportError:
        return None


def skipped(name: str) -> str:
    """The note a report shows for a peer that was not installed."""
    return f"{name} is not installed, so it was skipped: {PEERS_EXTRA}"
