"""Shared pytest set-up."""

from hypothesis import settings

# Examples are timed by the machine's load and by sanitizer builds, not by the code under test, so a
# per-example deadline would only make the suite flaky.
settings.register_profile("quorvil", deadline=None)
settings.load_profile("quorvil")
