"""Every file the lab writes: names cleaned so that they stay in their folder, contents replaced whole or not at
all, one command at a time per folder, and a record of a report's pages and plots so that the next report
replaces them as a whole."""

from __future__ import annotations

import contextlib
import fcntl
import hashlib
import html
import os
import re
import secrets
import stat
import threading
from collections.abc import Iterator, Mapping
from pathlib import Path

from quorvil_lab.errors import FolderError

NAME_LIMIT = 100
"""Characters of a cleaned file name: far below the 255 bytes file systems allow, and still readable."""
SUFFIX_LIMIT = 8
RECORD = ".quorvil-lab-files"
"""The pages and plots the last report wrote into its folder, one name a line."""
_LAB_PAGE = re.compile(r"<title>quorvil lab (report|comparison)</title>")
_LINKED = re.compile(r"(?:src|href)='([^'#:/]+)'")


def file_name(name: str) -> str:
    """A file name that stays inside its folder whatever `name` holds ('/', '..', NUL, markup, any length):
    characters other than letters, digits, '-', '_' and '.' become '_', no leading dot, at most NAME_LIMIT
    characters, with a short digest of the original when anything changed, so that distinct names stay
    distinct."""
    safe = re.sub(r"[^A-Za-z0-9_.-]", "_", name).lstrip(".") or "_"
    if safe == name and len(name) <= NAME_LIMIT:
        return name
    stem, dot, suffix = safe.rpartition(".")
    if not dot or len(suffix) > SUFFIX_LIMIT:
        stem, dot, suffix = safe, "", ""
    digest = hashlib.sha256(name.encode("utf-8", "surrogatepass")).hexdigest()[:8]
    return f"{stem[: NAME_LIMIT - len(digest) - 2 - len(suffix)]}-{digest}{dot}{suffix}"


def writable_file(path: Path) -> None:
    """Refuses a path that is there but is not a regular file (a folder, a device, a FIFO, a socket, a symbolic
    link): the lab writes only regular files of its own, and replacing anything else would destroy it (as root,
    `/dev/null` itself). Raises FolderError."""
    try:
        found = path.lstat()
    except FileNotFoundError:
        return
    except OSError as error:
        raise FolderError(f"cannot write {path}: {error.strerror or error}") from None
    if not stat.S_ISREG(found.st_mode):
        kind = _KINDS.get(stat.S_IFMT(found.st_mode), "not a regular file")
        raise FolderError(f"{path} is {kind}: the lab writes only regular files, so it was left as it is")


_KINDS = {
    stat.S_IFDIR: "a folder",
    stat.S_IFLNK: "a symbolic link",
    stat.S_IFIFO: "a FIFO",
    stat.S_IFCHR: "a device",
    stat.S_IFBLK: "a device",
    stat.S_IFSOCK: "a socket",
}


def write_atomic(path: Path, data: bytes | str) -> Path:
    """Replaces `path` by `data` whole or not at all: written to a new file beside it and renamed over it, so
    that a full disk, a signal or a crash leaves the previous file as it was. Raises FolderError."""
    write_together({path: data})
    return path


def write_together(contents: Mapping[Path, bytes | str]) -> None:
    """Writes every file whole, or none of them: each is written beside its place first, and all are renamed into
    place only once every one is written, so that a page never stands without the files it goes with. Only
    regular files are replaced (see writable_file). Raises FolderError."""
    for path in contents:
        writable_file(path)
    staged: dict[Path, Path] = {}
    current = Path()
    try:
        for current, data in contents.items():
            staged[current] = _staged(current, data.encode("utf-8") if isinstance(data, str) else data)
        for current, temporary in staged.items():
            writable_file(current)  # not turned into something else meanwhile
            os.replace(temporary, current)
    except BaseException as error:
        for temporary in staged.values():
            with contextlib.suppress(OSError):
                temporary.unlink()
        if isinstance(error, OSError):
            raise FolderError(f"cannot write {current}: {error.strerror or error}") from None
        raise


def _staged(path: Path, content: bytes) -> Path:
    """`content` in a new file beside `path`, flushed to the disk."""
    temporary = path.with_name(f".{path.name}.{secrets.token_hex(4)}.tmp")
    # Created as open() would (0o666 less the umask), unlike mkstemp's 0o600: a report is read by others.
    descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
    try:
        with open(descriptor, "wb") as file:
            file.write(content)
            file.flush()
            os.fsync(file.fileno())
    except BaseException:
        with contextlib.suppress(OSError):
            temporary.unlink()
        raise
    return temporary


_held: dict[tuple[int, int], tuple[int, int]] = {}
"""The folders this process holds, by device and inode: the thread that holds each, and how deep."""
_holding = threading.Lock()


@contextlib.contextmanager
def only_writer(folder: Path) -> Iterator[None]:
    """Holds `folder` for one lab command at a time, so that two runs into it cannot silently lose one's results:
    another command asking for it meanwhile gets FolderError at once. The lock (flock on the folder itself)
    goes with the process, so a run that died holds nothing. The thread that holds a folder may ask for it again
    (the command line holds it while it measures, then writes the report, which holds it too); any other thread
    is refused as another command would be."""
    descriptor = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        found = os.fstat(descriptor)
        key, thread = (found.st_dev, found.st_ino), threading.get_ident()
        with _holding:
            holder, depth = _held.get(key, (thread, 0))
            # Held already, the folder is not locked again: a second flock, on a descriptor of its own, is refused.
            if holder != thread or (depth == 0 and not _locked(descriptor)):
                raise FolderError(
                    f"{folder} is being written by another quorvil-lab command; wait for it or choose another --out"
                )
            _held[key] = (thread, depth + 1)
        try:
            yield
        finally:
            with _holding:
                if depth == 0:
                    fcntl.flock(descriptor, fcntl.LOCK_UN)
                    del _held[key]
                else:
                    _held[key] = (thread, depth)
    finally:
        os.close(descriptor)


def _locked(descriptor: int) -> bool:
    """Whether the folder's lock was taken on `descriptor`: at once, or not at all if another command holds it."""
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        return False
    return True


class ReportFiles:
    """The pages and plots of a report folder. Opening it removes those of the report before (those its record
    names, and those its lab page links, which a folder without a record still has), so that a folder never shows plots of
    two runs; each file is recorded before it is written, so that the next report finds what this one left
    even if it stopped halfway. Only names the lab gave are ever removed, and only inside the folder."""

    def __init__(self, folder: Path) -> None:
        self.folder = folder
        self.names: list[str] = []
        for name in _previous(folder):
            try:
                (folder / name).unlink(missing_ok=True)
            except IsADirectoryError:  # a folder of that name is not one the lab wrote
                pass
            except OSError as error:
                raise FolderError(f"cannot remove {folder / name}: {error.strerror or error}") from None
        self._record()

    def path(self, name: str) -> Path:
        """The path a view named `name` is written to, its name cleaned and recorded."""
        clean = file_name(name)
        if clean not in self.names:
            self.names.append(clean)
            self._record()
        return self.folder / clean

    def write(self, name: str, data: bytes | str) -> Path:
        return write_atomic(self.path(name), data)

    def _record(self) -> None:
        write_atomic(self.folder / RECORD, "".join(f"{name}\n" for name in self.names))


def _previous(folder: Path) -> list[str]:
    """The views the report before wrote: those its record names, and those the lab page there links to."""
    names: list[str] = []
    with contextlib.suppress(OSError, UnicodeDecodeError):
        names += (folder / RECORD).read_text(encoding="utf-8").splitlines()
    with contextlib.suppress(OSError, UnicodeDecodeError):
        page = (folder / "index.html").read_text(encoding="utf-8")
        if _LAB_PAGE.search(page):
            names += ["index.html", *(html.unescape(name) for name in _LINKED.findall(page))]
    # A record or page may have been edited by anyone: only names this module could have given are trusted.
    return [name for name in dict.fromkeys(names) if file_name(name) == name and name.endswith((".png", ".html"))]
