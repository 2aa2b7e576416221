"""What results.json holds of the family (one kind of experiment, its groups the search's outcome), and its sizes."""

from quorvil_lab.kinds import ExperimentKind, FamilyModel, SizeAxis, doubling

MODEL = FamilyModel(
    kinds=(ExperimentKind("searching", group_param=""),),
    presets={
        "quick": {"list_sizes": doubling(64, 16_384), "searches": 50},
        "standard": {"list_sizes": doubling(64, 262_144), "searches": 100},
        "full": {"list_sizes": doubling(64, 4_194_304), "searches": 200},
    },
    size_axis=SizeAxis("n, the length of the list searched", ("sizes",)),
)
