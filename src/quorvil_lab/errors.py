"""The errors the lab raises. Each message is one line for the user; the command line prints it and exits with
status 2. Every layer raises these, so they depend on nothing else of the lab."""

import signal


class LabError(Exception):
    """Anything the lab refuses or cannot do, said in one line: the command line shows it and exits with 2."""


class InputError(LabError, ValueError):
    """A value, name or option the lab refuses."""


class InputTypeError(InputError, TypeError):
    """A value of the wrong type for what the lab was asked to do."""


class UserCodeError(InputError):
    """A function the user handed the lab failed, or returned what it must not: the message names it and
    says what was expected."""


class SchemaError(LabError, ValueError):
    """A results or comparison file that this version of the lab cannot read."""


class FolderError(LabError):
    """A report folder that cannot be written now."""


class AnswerMismatch(LabError):
    """Two contenders gave different answers on the same input: nothing they measure can be compared."""


class TraceMismatch(LabError):
    """A trace disagrees with the engine's own result or counts."""


class FitError(LabError, ValueError):
    """A series that cannot be fitted, such as one with too few points."""


class NothingInCommon(LabError, ValueError):
    """Two runs share no time series, so there is nothing to compare."""


def one_line(error: BaseException) -> str:
    """An exception's message on one line, as the user's code may raise any text."""
    return " ".join(str(error).split())


def raised(error: BaseException) -> str:
    """'raised KeyError: 5', or 'raised KeyboardInterrupt' for an exception without a message."""
    message = one_line(error)
    return f"raised {type(error).__name__}" + (f": {message}" if message else "")


class Stopped(KeyboardInterrupt):
    """A run stopped by a signal: SIGINT (Ctrl-C) or SIGTERM (what `timeout` and CI send). A KeyboardInterrupt,
    so that whatever keeps a run's measurements on Ctrl-C keeps them on either."""

    def __init__(self, signal_number: int) -> None:
        super().__init__(signal.Signals(signal_number).name)
        self.signal_number = signal_number


class StoppingHandler:
    """A signal handler that raises Stopped. While one handles SIGINT, Ctrl-C arrives as Stopped, so a plain
    KeyboardInterrupt can only come from code that raised it itself."""


def failure_of_code(error: BaseException) -> bool:
    """Whether `error`, met while a function of the user's ran, is that function's own failure, to be reported as
    such: any Exception, a sys.exit(), or a KeyboardInterrupt that no signal raised. Without a StoppingHandler in
    charge a KeyboardInterrupt may be Ctrl-C, and is passed on as one."""
    if isinstance(error, KeyboardInterrupt):
        return not isinstance(error, Stopped) and isinstance(signal.getsignal(signal.SIGINT), StoppingHandler)
    return isinstance(error, Exception | SystemExit)
