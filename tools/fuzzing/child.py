"""The child side of a fuzz run: generates cases from the seed and runs them, step by step, in this process.

Progress and findings go to the driver as lines on the original standard output; the cases' own output is
discarded. `--dump INDEX` prints one case as JSON instead, for the driver to write a reproducer from.
"""

from __future__ import annotations

import argparse
import json
import os
import resource
import sys
import time
from random import Random
from typing import TextIO

from . import harness
from .cases import Case
from .generators import FAMILIES

# Far above what any case needs, far below any machine: a case that allocates more fails instead of
# pushing the machine into its out-of-memory killer. A sanitizer's runtime reserves terabytes of address
# space, so there the runtime's own RSS limit (set by the driver) does this job.
ADDRESS_SPACE_LIMIT = 4 * 2**30


def make_case(seed: int, index: int, families: list[str]) -> Case:
    rng = Random(f"{seed}/{index}")
    family = families[index % len(families)]
    return Case(family, index, tuple(FAMILIES[family](rng)))


def limit_memory() -> None:
    if "asan" not in os.environ.get("LD_PRELOAD", ""):
        resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE_LIMIT, resource.getrlimit(resource.RLIMIT_AS)[1]))


def run_case(case: Case, report: TextIO) -> None:
    namespace = dict(vars(harness))
    for number, step in enumerate(case.steps):
        report.write(f"S {case.index} {number} {step.label}\n")
        try:
            with harness.tolerated():
                exec(compile(step.source, f"<case {case.index} step {number}>", "exec"), namespace)
        except Exception as error:  # everything not tolerated is a finding
            kind = {SystemError: "SystemError", harness.Mismatch: "mismatch"}.get(type(error), "unexpected exception")
            detail = f"{type(error).__name__}: {error}"[:2000]
            report.write(json.dumps({"finding": kind, "case": case.index, "step": number, "detail": detail}) + "\n")
            break
    namespace.clear()


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("--families", required=True)
    parser.add_argument("--first", type=int, default=0)
    parser.add_argument("--count", type=int, default=1)
    parser.add_argument("--until", type=float, default=float("inf"))
    parser.add_argument("--dump", action="store_true")
    args = parser.parse_args()
    families = args.families.split(",")
    if args.dump:
        cases = [
            make_case(args.seed, index, families).to_json() for index in range(args.first, args.first + args.count)
        ]
        print(json.dumps(cases))
        return
    report = os.fdopen(os.dup(1), "w", buffering=1)
    quiet = os.open(os.devnull, os.O_WRONLY)
    os.dup2(quiet, 1)
    sys.stdout = open(os.devnull, "w")
    limit_memory()
    for index in range(args.first, args.first + args.count):
        if time.time() >= args.until:
            break
        run_case(make_case(args.seed, index, families), report)
        report.write(f"D {index}\n")
    report.write("E\n")
    report.flush()


if __name__ == "__main__":
    main()
