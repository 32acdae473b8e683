class Failure(Exception):
    """A check that stops the test; its text says what was expected."""
