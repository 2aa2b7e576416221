"""quorvil-lab bench as a script: benchmarks/run.py [FAMILY ...] [--quick] [--seed N] [--out DIR]."""

import sys

from quorvil_lab.cli import main

if __name__ == "__main__":
    sys.exit(main(["bench", *sys.argv[1:]]))
