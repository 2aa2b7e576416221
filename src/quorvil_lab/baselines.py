"""The native baselines of `quorvil-lab bench` (native_baselines.cpp, shipped with the lab): compiled on first use
into the user's cache folder, keyed by the source and the compile command, and loaded from there once they pass a
check; compiled again where they fail it. Baselines that cannot be built or loaded here are Unavailable, with the
reason, which the bench shows in place of their times."""

from __future__ import annotations

import contextlib
import hashlib
import importlib.util
import os
import signal
import subprocess
import sys
import sysconfig
from pathlib import Path
from types import ModuleType

from quorvil_lab.errors import FolderError
from quorvil_lab.files import write_atomic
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
    """The cached library for this source and compile command, compiled first when there is none or the one
    there fails its check."""
    includes = subprocess.run([sys.executable, "-m", "pybind11", "--includes"], capture_output=True, text=True)
    if includes.returncode != 0:
        raise Unavailable("pybind11 is not installed")
    command = [os.environ.get("CXX", "g++"), *FLAGS, *includes.stdout.split(), str(SOURCE)]
    key = hashlib.sha256(SOURCE.read_bytes() + " ".join(command).encode()).hexdigest()[:16]
    target = cache_folder() / key / f"{MODULE}{sysconfig.get_config_var('EXT_SUFFIX')}"
    if _intact(target):
        return target
    try:
        target.parent.mkdir(parents=True, exist_ok=True)
    except OSError as error:
        raise Unavailable(f"cannot create {target.parent}: {error.strerror or error}") from None
    # Compiled under a private name and moved into place, so a concurrent run never loads half a file.
    partial = target.with_name(f"{os.getpid()}.partial")
    why = "the cached one failed its check" if os.path.lexists(target) else "first use"
    print(f"compiling {SOURCE.name} into {target.parent} ({why}) ...", file=sys.stderr, flush=True)
    try:
        _compile(command, partial)
        _load_in_child(partial)
        _keep(partial, target)
    finally:
        with contextlib.suppress(OSError):
            partial.unlink(missing_ok=True)
    return target


def _compile(command: list[str], library: Path) -> None:
    try:
        compiled = subprocess.run([*command, "-o", str(library)], capture_output=True, text=True)
    except OSError as error:  # none there, a folder, not executable, or CXX set empty
        raise Unavailable(
            f"cannot run the C++ compiler {command[0]!r} (CXX chooses another): {error.strerror or error}"
        ) from None
    if compiled.returncode != 0:
        print(compiled.stderr, file=sys.stderr)
        raise Unavailable(f"{SOURCE.name} failed to compile")


# A library is kept with the digest of its bytes, written once it has loaded in a child process. A cached one is
# loaded here only if it still has those bytes: one cut short (a full disk, a copy stopped halfway) crashes the
# process that loads it with SIGBUS, and reading it whole is far cheaper than starting a child on every run.
def _digest_path(library: Path) -> Path:
    return library.with_name(f"{library.name}.sha256")


def _digest(library: Path) -> str:
    return hashlib.sha256(library.read_bytes()).hexdigest()


def _intact(library: Path) -> bool:
    try:
        return _digest_path(library).read_text(encoding="ascii") == _digest(library)
    except (OSError, UnicodeDecodeError):  # missing, a folder in its place, or unreadable: compiled again
        return False


def _keep(library: Path, target: Path) -> None:
    digest = _digest(library)
    try:
        library.replace(target)
        write_atomic(_digest_path(target), digest)
    except OSError as error:
        raise Unavailable(f"cannot keep the compiled library as {target}: {error.strerror or error}") from None
    except FolderError as error:
        raise Unavailable(str(error)) from None


# Only the standard library, in an isolated interpreter: the child must not depend on the folder it starts in.
# Its loader is named, since the name of a library not yet in place ends in no suffix of an extension module.
_LOAD = (
    "import importlib.machinery, importlib.util, sys\n"
    "name, path = sys.argv[1:]\n"
    "loader = importlib.machinery.ExtensionFileLoader(name, path)\n"
    "loader.exec_module(importlib.util.module_from_spec(importlib.util.spec_from_loader(name, loader)))"
)


def _load_in_child(library: Path) -> None:
    """Raises Unavailable unless `library` loads in a child process: a compiler can succeed and leave a broken
    library, which may crash the process that loads it."""
    child = subprocess.run([sys.executable, "-I", "-c", _LOAD, MODULE, str(library)], capture_output=True, text=True)
    if child.returncode < 0:
        crash = signal.strsignal(-child.returncode) or f"signal {-child.returncode}"
        raise Unavailable(f"the library compiled from {SOURCE.name} crashed the process loading it ({crash})")
    if child.returncode != 0:
        last = (child.stderr.strip().splitlines() or ["no message"])[-1]
        raise Unavailable(f"the library compiled from {SOURCE.name} does not load: {last}")


def _import(path: Path) -> ModuleType:
    spec = importlib.util.spec_from_file_location(MODULE, path)
    if spec is None or spec.loader is None:
        raise Unavailable(f"cannot load {path}")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
