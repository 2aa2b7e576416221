"""Runs every quorvil algorithm family on generated inputs and prints one table per family.

Usage: python examples/compare_algorithms.py [--seed N]
"""

import argparse
import random

import graph_report
import hashing_report
import knapsack_report
import sorting_report

REPORTS = [sorting_report.report, knapsack_report.report, hashing_report.report, graph_report.report]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=2026, help="seed of the generated inputs")
    args = parser.parse_args()
    for report in REPORTS:
        report(random.Random(args.seed))


if __name__ == "__main__":
    main()
