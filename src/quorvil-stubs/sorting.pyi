"""
Sorting algorithms
"""

import datetime
import typing

class pivot:
    """
    Members:

      FIRST

      MIDDLE

      LAST

      MEDIAN_OF_THREE
    """

    FIRST: typing.ClassVar[pivot]
    LAST: typing.ClassVar[pivot]
    MEDIAN_OF_THREE: typing.ClassVar[pivot]
    MIDDLE: typing.ClassVar[pivot]
    __members__: typing.ClassVar[dict[str, pivot]]
    def __eq__(self, other: object) -> bool: ...
    def __getstate__(self) -> int: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __init__(self, value: int) -> None: ...
    def __int__(self) -> int: ...
    def __ne__(self, other: object) -> bool: ...
    def __setstate__(self, state: int) -> None: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...

class quicksort_int:
    def __init__(self, arg0: pivot, /) -> None: ...
    def sort(self, arg0: vector_int | list[int], /) -> datetime.timedelta: ...

class quicksort_float:
    def __init__(self, arg0: pivot, /) -> None: ...
    def sort(self, arg0: vector_float | list[float], /) -> datetime.timedelta: ...

class quicksort_vec_string:
    def __init__(self, arg0: pivot, /) -> None: ...
    def sort(self, arg0: vector_string | list[str], /) -> datetime.timedelta: ...

class quicksort_string:
    def __init__(self, arg0: pivot, /) -> None: ...
    def sort(self, arg0: str, /) -> datetime.timedelta: ...

class vector_int:
    __hash__: typing.ClassVar[None]  # type: ignore[assignment]
    def __bool__(self) -> bool:
        """
        Check whether the list is nonempty
        """
    def __contains__(self, x: int) -> bool:
        """
        Return true the container contains ``x``
        """
    @typing.overload
    def __delitem__(self, arg0: int, /) -> None:
        """
        Delete the list elements at index ``i``
        """
    @typing.overload
    def __delitem__(self, arg0: slice, /) -> None:
        """
        Delete list elements using a slice object
        """
    def __eq__(self, other: object) -> bool: ...
    @typing.overload
    def __getitem__(self, s: slice) -> vector_int:
        """
        Retrieve list elements using a slice object
        """
    @typing.overload
    def __getitem__(self, arg0: int, /) -> int: ...
    @typing.overload
    def __init__(self) -> None: ...
    @typing.overload
    def __init__(self, arg0: vector_int, /) -> None:
        """
        Copy constructor
        """
    @typing.overload
    def __init__(self, arg0: typing.Iterable[int], /) -> None: ...
    def __iter__(self) -> typing.Iterator[int]: ...
    def __len__(self) -> int: ...
    def __ne__(self, other: object) -> bool: ...
    @typing.overload
    def __setitem__(self, arg0: int, arg1: int, /) -> None: ...
    @typing.overload
    def __setitem__(self, arg0: slice, arg1: vector_int, /) -> None:
        """
        Assign list elements using a slice object
        """
    def append(self, x: int) -> None:
        """
        Add an item to the end of the list
        """
    def clear(self) -> None:
        """
        Clear the contents
        """
    def count(self, x: int) -> int:
        """
        Return the number of times ``x`` appears in the list
        """
    @typing.overload
    def extend(self, L: vector_int) -> None:
        """
        Extend the list by appending all the items in the given list
        """
    @typing.overload
    def extend(self, L: typing.Iterable[int]) -> None:
        """
        Extend the list by appending all the items in the given list
        """
    def insert(self, i: int, x: int) -> None:
        """
        Insert an item at a given position.
        """
    @typing.overload
    def pop(self) -> int:
        """
        Remove and return the last item
        """
    @typing.overload
    def pop(self, i: int) -> int:
        """
        Remove and return the item at index ``i``
        """
    def remove(self, x: int) -> None:
        """
        Remove the first item from the list whose value is x. It is an error if there is no such item.
        """

class vector_float:
    __hash__: typing.ClassVar[None]  # type: ignore[assignment]
    def __bool__(self) -> bool:
        """
        Check whether the list is nonempty
        """
    def __contains__(self, x: float) -> bool:
        """
        Return true the container contains ``x``
        """
    @typing.overload
    def __delitem__(self, arg0: int, /) -> None:
        """
        Delete the list elements at index ``i``
        """
    @typing.overload
    def __delitem__(self, arg0: slice, /) -> None:
        """
        Delete list elements using a slice object
        """
    def __eq__(self, other: object) -> bool: ...
    @typing.overload
    def __getitem__(self, s: slice) -> vector_float:
        """
        Retrieve list elements using a slice object
        """
    @typing.overload
    def __getitem__(self, arg0: int, /) -> float: ...
    @typing.overload
    def __init__(self) -> None: ...
    @typing.overload
    def __init__(self, arg0: vector_float, /) -> None:
        """
        Copy constructor
        """
    @typing.overload
    def __init__(self, arg0: typing.Iterable[float], /) -> None: ...
    def __iter__(self) -> typing.Iterator[float]: ...
    def __len__(self) -> int: ...
    def __ne__(self, other: object) -> bool: ...
    @typing.overload
    def __setitem__(self, arg0: int, arg1: float, /) -> None: ...
    @typing.overload
    def __setitem__(self, arg0: slice, arg1: vector_float, /) -> None:
        """
        Assign list elements using a slice object
        """
    def append(self, x: float) -> None:
        """
        Add an item to the end of the list
        """
    def clear(self) -> None:
        """
        Clear the contents
        """
    def count(self, x: float) -> int:
        """
        Return the number of times ``x`` appears in the list
        """
    @typing.overload
    def extend(self, L: vector_float) -> None:
        """
        Extend the list by appending all the items in the given list
        """
    @typing.overload
    def extend(self, L: typing.Iterable[float]) -> None:
        """
        Extend the list by appending all the items in the given list
        """
    def insert(self, i: int, x: float) -> None:
        """
        Insert an item at a given position.
        """
    @typing.overload
    def pop(self) -> float:
        """
        Remove and return the last item
        """
    @typing.overload
    def pop(self, i: int) -> float:
        """
        Remove and return the item at index ``i``
        """
    def remove(self, x: float) -> None:
        """
        Remove the first item from the list whose value is x. It is an error if there is no such item.
        """

class vector_string:
    __hash__: typing.ClassVar[None]  # type: ignore[assignment]
    def __bool__(self) -> bool:
        """
        Check whether the list is nonempty
        """
    def __contains__(self, x: str) -> bool:
        """
        Return true the container contains ``x``
        """
    @typing.overload
    def __delitem__(self, arg0: int, /) -> None:
        """
        Delete the list elements at index ``i``
        """
    @typing.overload
    def __delitem__(self, arg0: slice, /) -> None:
        """
        Delete list elements using a slice object
        """
    def __eq__(self, other: object) -> bool: ...
    @typing.overload
    def __getitem__(self, s: slice) -> vector_string:
        """
        Retrieve list elements using a slice object
        """
    @typing.overload
    def __getitem__(self, arg0: int, /) -> str: ...
    @typing.overload
    def __init__(self) -> None: ...
    @typing.overload
    def __init__(self, arg0: vector_string, /) -> None:
        """
        Copy constructor
        """
    @typing.overload
    def __init__(self, arg0: typing.Iterable[str], /) -> None: ...
    def __iter__(self) -> typing.Iterator[str]: ...
    def __len__(self) -> int: ...
    def __ne__(self, other: object) -> bool: ...
    @typing.overload
    def __setitem__(self, arg0: int, arg1: str, /) -> None: ...
    @typing.overload
    def __setitem__(self, arg0: slice, arg1: vector_string, /) -> None:
        """
        Assign list elements using a slice object
        """
    def append(self, x: str) -> None:
        """
        Add an item to the end of the list
        """
    def clear(self) -> None:
        """
        Clear the contents
        """
    def count(self, x: str) -> int:
        """
        Return the number of times ``x`` appears in the list
        """
    @typing.overload
    def extend(self, L: vector_string) -> None:
        """
        Extend the list by appending all the items in the given list
        """
    @typing.overload
    def extend(self, L: typing.Iterable[str]) -> None:
        """
        Extend the list by appending all the items in the given list
        """
    def insert(self, i: int, x: str) -> None:
        """
        Insert an item at a given position.
        """
    @typing.overload
    def pop(self) -> str:
        """
        Remove and return the last item
        """
    @typing.overload
    def pop(self, i: int) -> str:
        """
        Remove and return the item at index ``i``
        """
    def remove(self, x: str) -> None:
        """
        Remove the first item from the list whose value is x. It is an error if there is no such item.
        """
