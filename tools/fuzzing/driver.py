"""The driver of a fuzz run: runs batches of cases in child processes until the time is up, watches them for
crashes and hangs, collects the findings they report, and writes a minimal standalone reproducer for each
distinct finding. Exits 1 when there is any finding, 0 when the run was clean, 2 when it could not run."""

from __future__ import annotations

import argparse
import json
import os
import re
import selectors
import signal
import subprocess
import sys
import tempfile
import time
from collections.abc import Callable, Iterator
from dataclasses import dataclass, field
from pathlib import Path

from .cases import Case, Step, render
from .generators import FAMILIES

TOOLS = Path(__file__).resolve().parent.parent
REPO = TOOLS.parent
CASES_PER_CHILD = 2000
SANITIZER_REPORT = re.compile(r"ERROR: AddressSanitizer: (\S+)|runtime error: (.*)|ERROR: LeakSanitizer")


class DriverError(Exception):
    """The run itself could not go on (the child interpreter does not start, say)."""


@dataclass(frozen=True)
class Settings:
    python: str
    seed: int
    families: list[str]
    deadline: float
    case_timeout: float
    out: Path
    minimize_seconds: float


@dataclass
class Finding:
    kind: str
    case: int
    step: int
    label: str
    detail: str
    first_case: int  # the first case of the child that met it, for a crash that needs earlier cases

    @property
    def signature(self) -> tuple[str, str, str]:
        cause = self.detail.splitlines()[0] if self.kind == "crash" else ""
        return (self.kind, self.label, cause)


@dataclass
class Run:
    settings: Settings
    cases_done: int = 0
    children: int = 0
    seen: dict[tuple[str, str, str], int] = field(default_factory=dict)
    reports: list[str] = field(default_factory=list)


def child_environment() -> dict[str, str]:
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [str(TOOLS), env.get("PYTHONPATH")]))
    env["PYTHONHASHSEED"] = "0"
    if "asan" in env.get("LD_PRELOAD", ""):
        # The sanitizer runtime reserves terabytes of address space, so a cap on it is no use there: its own
        # RSS limit keeps a case from pushing the machine into the out-of-memory killer instead.
        env["ASAN_OPTIONS"] = ":".join(
            filter(None, [env.get("ASAN_OPTIONS"), "hard_rss_limit_mb=4096", "allocator_may_return_null=1"])
        )
    return env


def child_command(settings: Settings, *arguments: str) -> list[str]:
    return [
        settings.python,
        "-m",
        "fuzzing.child",
        "--seed",
        str(settings.seed),
        "--families",
        ",".join(settings.families),
        *arguments,
    ]


def crash_cause(stderr: str, returncode: int | None = None) -> str:
    match = SANITIZER_REPORT.search(stderr)
    if match:
        return re.sub(r"0x[0-9a-f]+|\d+", "N", match.group(1) or match.group(2) or "LeakSanitizer").strip()[:100]
    if "Fatal Python error" in stderr:
        return "Fatal Python error"
    if returncode is not None and returncode < 0:
        return signal.Signals(-returncode).name
    return f"exit status {returncode}"


def stderr_tail(stderr: str, lines: int = 25) -> str:
    return "\n".join(stderr.splitlines()[-lines:])


def read_lines(process: subprocess.Popen, timeout: float) -> Iterator[str]:
    """The child's report lines; TimeoutError when none comes within `timeout` seconds."""
    assert process.stdout is not None
    selector = selectors.DefaultSelector()
    selector.register(process.stdout, selectors.EVENT_READ)
    buffer = b""
    while True:
        if not selector.select(timeout):
            raise TimeoutError
        chunk = os.read(process.stdout.fileno(), 65536)
        if not chunk:
            return
        buffer += chunk
        *lines, buffer = buffer.split(b"\n")
        yield from (line.decode("utf-8", "replace") for line in lines)


def run_batch(run: Run, first: int) -> int:
    """Runs cases from `first` in one child until it ends; returns the index of the next case to run."""
    settings = run.settings
    run.children += 1
    with tempfile.TemporaryFile() as stderr:
        process = subprocess.Popen(
            child_command(
                settings, "--first", str(first), "--count", str(CASES_PER_CHILD), "--until", str(settings.deadline)
            ),
            stdout=subprocess.PIPE,
            stderr=stderr,
            env=child_environment(),
            start_new_session=True,
        )
        current: tuple[int, int, str] | None = None
        last_done, finished, hung = first - 1, False, False
        try:
            for line in read_lines(process, settings.case_timeout):
                if line.startswith("S "):
                    _, case, step, label = line.split(" ", 3)
                    current = (int(case), int(step), label)
                elif line.startswith("D "):
                    last_done, current = int(line[2:]), None
                    run.cases_done += 1
                elif line == "E":
                    finished = True
                elif line.startswith("{") and current is not None:
                    report = json.loads(line)
                    handle(
                        run,
                        Finding(report["finding"], report["case"], report["step"], current[2], report["detail"], first),
                    )
        except TimeoutError:
            hung = True
            os.killpg(process.pid, signal.SIGKILL)
        returncode = process.wait()
        stderr.seek(0)
        errors = stderr.read().decode("utf-8", "replace")
    if finished and returncode == 0:
        return last_done + 1
    if current is None:
        if last_done < first:
            raise DriverError(f"the child process failed before its first case:\n{stderr_tail(errors)}")
        current = (last_done + 1, 0, "between cases")
    case, step, label = current
    detail = (
        f"no progress for {settings.case_timeout:g} s"
        if hung
        else f"{crash_cause(errors, returncode)}\n{stderr_tail(errors)}"
    )
    handle(run, Finding("hang" if hung else "crash", case, step, label, detail, first))
    return case + 1


def outcome_of_script(settings: Settings, script: str) -> tuple[str, str]:
    """(kind, stderr) of running `script` alone in a fresh interpreter: a finding kind, or "clean"."""
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as file:
        file.write(script)
    try:
        completed = subprocess.run(
            [settings.python, file.name],
            capture_output=True,
            text=True,
            errors="replace",
            env=child_environment(),
            timeout=settings.case_timeout,
            start_new_session=True,
        )
    except subprocess.TimeoutExpired:
        return "hang", ""
    finally:
        os.unlink(file.name)
    errors = completed.stderr
    last = next((line for line in reversed(errors.splitlines()) if line.strip()), "")
    if SANITIZER_REPORT.search(errors) or "Fatal Python error" in errors or completed.returncode < 0:
        return "crash", errors
    if last.startswith("SystemError"):
        return "SystemError", errors
    if last.startswith("Mismatch"):
        return "mismatch", errors
    return ("unexpected exception" if completed.returncode else "clean"), errors


def load_cases(settings: Settings, first: int, last: int) -> list[Case]:
    output = subprocess.run(
        child_command(settings, "--dump", "--first", str(first), "--count", str(last - first + 1)),
        capture_output=True,
        text=True,
        env=child_environment(),
        check=True,
    ).stdout
    return [Case.from_json(data) for data in json.loads(output)]


def minimize(cases: list[list[Step]], fails: Callable[[list[list[Step]]], bool], seconds: float) -> list[list[Step]]:
    """Drops steps, last to first, while the failure stays, until none can go or the time is up."""
    stop = time.monotonic() + seconds
    changed = True
    while changed and time.monotonic() < stop:
        changed = False
        for case_number in reversed(range(len(cases))):
            for step_number in reversed(range(len(cases[case_number]))):
                if time.monotonic() >= stop or case_number >= len(cases):
                    break
                if len(cases) == 1 and len(cases[0]) == 1:
                    return cases
                trimmed = [list(steps) for steps in cases]
                del trimmed[case_number][step_number]
                trimmed = [steps for steps in trimmed if steps]
                if fails(trimmed):
                    cases, changed = trimmed, True
    return cases


def reproduce(run: Run, finding: Finding) -> tuple[list[list[Step]], bool]:
    """The smallest set of steps found that still shows the finding in a fresh interpreter, and whether any
    did. A crash that needs earlier cases of its child (heap damage found later) gets them in front."""
    settings = run.settings
    title = "fuzz reproducer"
    first = finding.case if finding.kind not in ("crash", "hang") else max(finding.first_case, finding.case - 10)
    loaded = load_cases(settings, first, finding.case)
    target = list(loaded[-1].steps[: finding.step + 1])

    def fails(cases: list[list[Step]]) -> bool:
        return outcome_of_script(settings, render(cases, title))[0] == finding.kind

    for earlier in ([], [list(case.steps) for case in loaded[:-1]]):
        candidate = [*earlier, target]
        if fails(candidate):
            return minimize(candidate, fails, settings.minimize_seconds), True
        if not loaded[:-1]:
            break
    return [target], False


def handle(run: Run, finding: Finding) -> None:
    signature = finding.signature
    run.seen[signature] = run.seen.get(signature, 0) + 1
    if run.seen[signature] > 1:
        return
    settings = run.settings
    cases, reproduced = reproduce(run, finding)
    number = len(run.reports) + 1
    family = settings.families[finding.case % len(settings.families)]
    path = settings.out / f"{number:03d}-{finding.kind.replace(' ', '-')}-{family}.py"
    note = (
        ""
        if reproduced
        else "\nIt did not reproduce in a fresh interpreter: these are the steps of the case that met it."
    )
    title = (
        f"quorvil fuzz finding {number}: {finding.kind} at {finding.label}\n\n"
        f"Seed {settings.seed}, case {finding.case}, step {finding.step}.{note}\n"
        f"Run: {settings.python} {path.name}"
        + (
            "  (with the sanitizer environment: see scripts/common.sh)"
            if "asan" in os.environ.get("LD_PRELOAD", "")
            else ""
        )
        + "\n\n"
        + finding.detail.replace('"""', "'''").replace("\\", "\\\\")
    )
    script = render(cases, title)
    settings.out.mkdir(parents=True, exist_ok=True)
    path.write_text(script)
    run.reports.append(f"{finding.kind} at {finding.label}: {path}")
    print(
        f"\n=== finding {number}: {finding.kind} at {finding.label} (seed {settings.seed}, case {finding.case})\n"
        f"{finding.detail.splitlines()[0] if finding.detail else ''}\n--- {path}\n{script}",
        flush=True,
    )


def parse_settings(argv: list[str]) -> Settings:
    parser = argparse.ArgumentParser(prog="scripts/fuzz", description=__doc__)
    parser.add_argument("--minutes", type=float, required=True, help="how long to generate new cases")
    parser.add_argument("--seed", type=int, default=0, help="the same seed runs the same cases (default 0)")
    default_python = REPO / ".venv" / "bin" / "python"
    parser.add_argument(
        "--python",
        default=str(default_python) if default_python.exists() else sys.executable,
        help="the interpreter with quorvil installed (default: .venv/bin/python)",
    )
    parser.add_argument(
        "--family",
        action="append",
        choices=sorted(FAMILIES),
        help="drive only this family of entry points (repeatable; default: all)",
    )
    parser.add_argument("--timeout", type=float, default=60, help="seconds a case may run before it is a hang")
    parser.add_argument("--out", type=Path, default=REPO / "fuzz-findings", help="folder for the reproducers")
    args = parser.parse_args(argv)
    seconds = args.minutes * 60
    return Settings(
        python=args.python,
        seed=args.seed,
        families=args.family or list(FAMILIES),
        deadline=time.time() + seconds,
        case_timeout=args.timeout,
        out=args.out,
        minimize_seconds=min(60.0, max(2.0, seconds / 20)),
    )


def main(argv: list[str] | None = None) -> int:
    settings = parse_settings(sys.argv[1:] if argv is None else argv)
    for old in settings.out.glob("*.py") if settings.out.is_dir() else []:
        old.unlink()
    run = Run(settings)
    started = time.monotonic()
    next_case = 0
    try:
        while time.time() < settings.deadline:
            next_case = run_batch(run, next_case)
    except DriverError as error:
        print(f"fuzz: {error}", file=sys.stderr)
        return 2
    findings = sum(run.seen.values())
    print(
        f"\nfuzz: {run.cases_done} cases (seed {settings.seed}, families {', '.join(settings.families)}) in "
        f"{run.children} child processes, {time.monotonic() - started:.0f} s; "
        f"{findings} findings, {len(run.reports)} distinct"
    )
    for (kind, label, cause), count in run.seen.items():
        print(f"  {count:6d} x {kind} at {label}{f' ({cause})' if cause else ''}")
    for report in run.reports:
        print(f"  reproducer: {report}")
    return 1 if findings else 0
