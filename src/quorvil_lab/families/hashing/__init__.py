"""The hashing family."""
