"""A fuzz driver for quorvil: adversarial cases against reference models, run in child processes."""
