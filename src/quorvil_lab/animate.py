"""quorvil-lab animate: a page that plays a trace of one of quorvil's engines, step by step, or a race of two to
four contenders of one family on the same input, each lane from its own engine trace.

The page is one self-contained HTML file: the scene travels inside it gzipped, and the player's script
unpacks it, so no network and no other file is needed. Each family's `scene` part declares its animation as a
`FamilyScene`: its size, its options (one of them raced), how to make a trace of one input, its showcases and its
player's view.
"""

from __future__ import annotations

import base64
import gzip
import html
import json
import math
from collections.abc import Mapping, Sequence
from importlib import resources
from pathlib import Path
from typing import TYPE_CHECKING, Any

from quorvil_lab import checks, scenes
from quorvil_lab.errors import InputError
from quorvil_lab.files import write_atomic
from quorvil_lab.scenes import FamilyScene, Option
from quorvil_lab.trace import Trace

if TYPE_CHECKING:
    from quorvil_lab.family import Families, Family

PLAYING_SECONDS = 20  # the default speed plays the whole trace in about this long
DEFAULT_SEED = 2026
LANES = range(2, 5)
"""How many contenders a race may have: more lanes would not fit side by side."""


def _part(family: Family) -> FamilyScene[Any]:
    if family.scene is None:
        raise InputError(f"the {family.name} family has no animation")
    return family.scene


def animated(families: Families) -> dict[str, Family]:
    """The families that have an animation."""
    return {name: family for name, family in families.items() if family.scene is not None}


def sizes(families: Families) -> dict[str, tuple[int, int]]:
    """Each family's size, its default and its largest: more would not be watched, only wait to load."""
    return {name: _part(family).size for name, family in animated(families).items()}


def size_meaning(family: Family) -> str:
    return _part(family).size_meaning


def what(family: Family) -> str:
    return _part(family).what


def options(family: Family) -> list[Option]:
    """The family's own options, as the command line offers them (with argparse's settings): the keyword of the
    family's trace (the flag's name, or its "dest"), what it may be and its default."""
    return list(_part(family).options)


def option_keyword(flag: str, settings: dict[str, Any]) -> str:
    """The keyword a family's trace takes an option by."""
    return str(settings.get("dest", flag.removeprefix("--")))


def _size(family: Family, n: int | None) -> int:
    default, largest = _part(family).size
    size = default if n is None else n
    if not 1 <= size <= largest:
        raise InputError(f"--n must be from 1 to {largest} for {family.name}, not {size}")
    return int(size)


def family_trace(family: Family, n: int | None = None, seed: int = DEFAULT_SEED, **given: Any) -> Trace:
    """A trace of `family`'s engine on one input of size `n` (the family's default if None) drawn from `seed`,
    with the family's own options (`options(family)`: the keyword, what it may be and its default)."""
    part = _part(family)
    chosen: dict[str, Any] = {}
    for flag, settings in part.options:
        keyword = option_keyword(flag, settings)
        chosen[keyword] = value = given.pop(keyword, settings["default"])
        if "choices" in settings and value not in settings["choices"]:
            raise InputError(f"{flag} must be one of {', '.join(settings['choices'])}, not {value!r}")
    if given:
        raise InputError(f"{', '.join(map(repr, given))}: not an option of animate {family.name}")
    return part.make(_size(family, n), checks.seed32(seed, "seed"), **chosen)


def raced_option(family: Family) -> Option:
    """The option whose values are the family's contenders in a race."""
    part = _part(family)
    return next((flag, settings) for flag, settings in part.options if flag == part.raced)


def contenders(family: Family) -> list[str]:
    return list(raced_option(family)[1]["choices"])


def _contender(family: Family, name: str, others: Families) -> str:
    """The contender as the family's option names it; "open_addressing" is taken for "open-addressing". `others`
    are families whose contenders a name is refused as belonging to."""
    for spelled in (name, name.replace("_", "-")):
        if spelled in contenders(family):
            return spelled
    owners = [other for other in animated(others) if other != family.name and name in contenders(others[other])]
    if owners:
        raise InputError(f"--race: {name} is a contender of {owners[0]}, not of {family.name}")
    raise InputError(
        f"--race: unknown contender {name!r} of {family.name}; choose from {', '.join(contenders(family))}"
    )


def race_traces(family: Family, race: Sequence[str], n: int | None = None, seed: int = DEFAULT_SEED,
                others: Families | None = None, **given: Any) -> list[Trace]:  # fmt: skip
    """One trace per contender of the race, each on the same input: the input depends on the seed, the size and
    the options that are not raced, never on the contender."""
    if len(race) not in LANES:
        raise InputError(f"--race takes {LANES.start} to {LANES.stop - 1} contenders, not {len(race)}")
    named = [_contender(family, name, others or {}) for name in race]
    twice = next((name for name in named if named.count(name) > 1), None)
    if twice is not None:
        raise InputError(f"--race: {twice} twice; each lane races a contender of its own")
    keyword = option_keyword(*raced_option(family))
    given.pop(keyword, None)
    return [family_trace(family, n, seed, **given, **{keyword: name}) for name in named]


def summary(shown: Mapping[str, Any]) -> str:
    """One line for the command's output, from a trace's scene: the algorithm, its steps and its ending."""
    count = len(shown["steps"])
    return f"{shown['algorithm']}: {count:,} {'step' if count == 1 else 'steps'}; {shown['ending']['text']}"


def _player(families: Sequence[Family]) -> str:
    """The generic player and the view of every family shown, which registers itself with it."""
    views = [_part(family).view.read_text(encoding="utf-8") for family in dict.fromkeys(families)]
    return "\n".join([resources.files("quorvil_lab").joinpath("player.js").read_text(encoding="utf-8"), *views])


def page(recorded: Trace | Sequence[Trace], shown: Sequence[dict[str, Any]] | None = None) -> str:
    """The self-contained page that plays the trace, or the race of the traces, lane beside lane; `shown` are
    their scenes, where already made."""
    traces = [recorded] if isinstance(recorded, Trace) else list(recorded)
    lanes = [scenes.scene(one) for one in traces] if shown is None else list(shown)
    data: dict[str, Any] = lanes[0] if len(lanes) == 1 else {"race": lanes, "family": traces[0].family.name}
    packed = base64.b64encode(gzip.compress(json.dumps(data, separators=(",", ":")).encode(), mtime=0)).decode()
    # A race advances by work, not by steps: its speed is in the units of its shared measure.
    length = (
        max(len(lane["steps"]) for lane in lanes) if len(lanes) == 1 else max(lane["work"]["total"] for lane in lanes)
    )
    speed = math.log10(min(max(length / PLAYING_SECONDS, 1), 100_000))
    template = resources.files("quorvil_lab").joinpath("player.html").read_text(encoding="utf-8")
    names = " against ".join(one.algorithm for one in traces)
    title = html.escape(f"{names}: {'a race of traces' if len(traces) > 1 else 'a trace'} from quorvil's engine")
    filled = template.replace("__TITLE__", title).replace("__SPEED__", f"{round(speed * 4) / 4:g}")
    return filled.replace("__SCENE__", packed).replace("__PLAYER__", _player([one.family for one in traces]))


def inline_page(recorded: Trace) -> str:
    """The page in a frame of its own, for a notebook's output cell."""
    return f'<iframe srcdoc="{html.escape(page(recorded), quote=True)}" style="width: 100%; height: 720px; border: 0"></iframe>'


def write_showcase(folder: Path, chosen: Mapping[str, Family]) -> dict[str, dict[str, str]]:
    """Each chosen family's most telling animation and its most telling race, small enough to link from a report,
    in `folder` (a family without an animation has none); returns {family: {"animation" or "race": file name
    relative to the folder}}."""
    folder.mkdir(parents=True, exist_ok=True)
    written: dict[str, dict[str, str]] = {}
    for name, family in animated(chosen).items():
        part = _part(family)
        race = dict(part.race_showcase)
        written[name] = {"animation": f"animation-{name}.html", "race": f"race-{name}.html"}
        write_atomic(folder / written[name]["animation"], page(family_trace(family, **part.showcase)))
        write_atomic(folder / written[name]["race"], page(race_traces(family, race.pop("race"), **race)))
    return written


def showcase_texts(family: Family) -> dict[str, str]:
    """What each showcase of the family shows, in a sentence."""
    part = _part(family)
    return {"animation": part.showcase_text, "race": part.race_text}
