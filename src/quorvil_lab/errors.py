"""The errors the lab raises for what it is given. Each message is one line for the user; the command line
prints it and exits with status 2."""


class InputError(ValueError):
    """A value, name or option the lab refuses."""


class InputTypeError(InputError, TypeError):
    """A value of the wrong type for what the lab was asked to do."""


class UserCodeError(InputError):
    """A function the user handed the lab failed, or returned what it must not: the message names it and
    says what was expected."""


def one_line(error: BaseException) -> str:
    """An exception's message on one line, as the user's code may raise any text."""
    return " ".join(str(error).split())
