"""python -m quorvil_lab: the same as the quorvil-lab command."""

from quorvil_lab.cli import main

raise SystemExit(main())
