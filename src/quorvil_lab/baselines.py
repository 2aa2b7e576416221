"""The native baselines of `quorvil-lab bench` (native_baselines.cpp, shipped with the lab): compiled on first use
into the user's cache folder, keyed by the source and the compile command, and loaded from there."""

from __future__ import annotations

import hashlib
import importlib.util
import os
import subprocess
import sys
import sysconfig
from pathlib import Path
from types import ModuleType

from quorvil_lab.measure import Unavailable

SOURCE = Path(__file__).with_name("native_baselines.cpp")
MODULE = "_baselines"
# The flags of quorvil's release build, so that each baseline gets the optimiser its engine gets.
FLAGS = ["-O3", "-DNDEBUG", "-std=c++17", "-fPIC", "-fvisibility=hidden", "-shared", "-Wall", "-Wextra"]

_loaded: ModuleType | Unavailable | None = None


def cache_folder() -> Path:
    """$XDG_CACHE_HOME/quorvil-lab, or ~/.cache/quorvil-lab where it is unset (or not absolute, as the XDG
    base directory rules ask)."""
    base = os.environ.get("XDG_CACHE_HOME", "")
    return (Path(base) if os.path.isabs(base) else Path.home() / ".cache") / "quorvil-lab"


def ready[T](item: T) -> T:
    """A contender's preparation that builds the baselines first: raises Unavailable where they cannot be."""
    load()
    return item


def load() -> ModuleType:
    """The compiled baselines; raises Unavailable (every time) when they cannot be built here."""
    global _loaded
    if _loaded is None:
        try:
            _loaded = _import(_build())
        except Unavailable as reason:
            _loaded = reason
    if isinstance(_loaded, Unavailable):
        raise _loaded
    return _loaded


def _build() -> Path:
    """The cached library for this source and compile command, compiled first when there is none."""
    includes = subprocess.run([sys.executable, "-m", "pybind11", "--includes"], capture_output=True, text=True)
    if includes.returncode != 0:
        raise Unavailable("pybind11 is not installed")
    command = [os.environ.get("CXX", "g++"), *FLAGS, *includes.stdout.split(), str(SOURCE)]
    key = hashlib.sha256(SOURCE.read_bytes() + " ".join(command).encode()).hexdigest()[:16]
    target = cache_folder() / key / f"{MODULE}{sysconfig.get_config_var('EXT_SUFFIX')}"
    if target.exists():
        return target
    try:
        target.parent.mkdir(parents=True, exist_ok=True)
    except OSError as error:
        raise Unavailable(f"cannot create {target.parent}: {error.strerror or error}") from None
    # Compiled under a private name and moved into place, so a concurrent run never loads half a file.
    partial = target.with_name(f"{os.getpid()}.partial")
    print(f"compiling {SOURCE.name} into {target.parent} (first use) ...", file=sys.stderr, flush=True)
    try:
        compiled = subprocess.run([*command, "-o", str(partial)], capture_output=True, text=True)
    except FileNotFoundError:
        raise Unavailable(f"no C++ compiler {command[0]}") from None
    if compiled.returncode != 0:
        print(compiled.stderr, file=sys.stderr)
        raise Unavailable(f"{SOURCE.name} failed to compile")
    partial.replace(target)
    return target


def _import(path: Path) -> ModuleType:
    spec = importlib.util.spec_from_file_location(MODULE, path)
    if spec is None or spec.loader is None:
        raise Unavailable(f"cannot load {path}")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
