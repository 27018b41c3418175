# SPDX-License-Identifier: GPL-2.0-or-later
"""The keywords of the batch runs (orvanta.extract, orvanta.distributed.extract)
checked for their type and range before they become orvanta-extract's
options, so that a mistake is named by its keyword: TypeError for a value of
the wrong kind, ValueError for one out of range. What a value means (format
names, the sizes a plugin takes, the files that exist) stays the extractor
library's decision; its messages name the option, which `prepared_run`
turns into the keyword's name."""

import numbers
import os
from collections.abc import Iterable, Sequence
from typing import Any, List, Tuple, Union

import numpy as np

from . import _orvanta

# A file or folder, as the standard library names one.
FilePath = Union[str, "os.PathLike[str]"]

# The options that keywords become, and the keywords' names.
_KEYWORD_OF_OPTION = {
    "-o": "out_dir",
    "--formats": "formats",
    "-j": "jobs",
    "--summary": "summary",
    "--shard": "shard",
    "--nonfinite": "nonfinite",
    "--scheduler": "scheduler",
    "--workers": "workers",
    "--timeout": "timeout",
    "--tls-ca-file": "tls_ca_file",
    "--tls-cert": "tls_cert",
    "--tls-key": "tls_key",
}


def _is_whole_number(value: Any) -> bool:
    # numpy's integers are Integral too; bool is, but True jobs is a mistake.
    return isinstance(value, numbers.Integral) and not isinstance(value, bool)


def whole_number(name: str, value: Any, low: int) -> int:
    """value as an int of at least low."""
    message = f"{name} must be a whole number from {low}, not {value!r}"
    if not _is_whole_number(value):
        raise TypeError(message)
    if value < low:
        raise ValueError(message)
    return int(value)


def seconds(name: str, value: Any) -> float:
    """value as a float above 0."""
    message = f"{name} must be a number of seconds above 0, not {value!r}"
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(message)
    if not float(value) > 0:  # NaN too
        raise ValueError(message)
    return float(value)


def switch(name: str, value: Any) -> bool:
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be True or False, not {value!r}")
    return bool(value)


def path(name: str, value: Any) -> str:
    if not isinstance(value, (str, os.PathLike)):
        raise TypeError(f"{name} must be a path (str or os.PathLike), not {value!r}")
    return os.fspath(value)


def text(name: str, value: Any) -> str:
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a str, not {value!r}")
    return value


def inputs(value: Any) -> List[str]:
    """The recordings to run: a path, or a list of paths (files, folders,
    list files); at least one."""
    if isinstance(value, (str, os.PathLike)):
        value = [value]
    if isinstance(value, (bytes, dict)) or not isinstance(value, Iterable):
        raise TypeError(f"inputs must be a path or a list of paths (files, folders, list files), not {value!r}")
    paths = [path("each of inputs", i) for i in value]
    if not paths:
        raise ValueError("inputs must name at least one file, folder or list file")
    return paths


def formats(value: Any) -> str:
    """Format names as the option takes them, joined by commas."""
    if isinstance(value, str):
        return value
    if isinstance(value, (bytes, dict)) or not isinstance(value, Iterable):
        raise TypeError(f"formats must be a name such as 'csv', names joined by commas or a list of names, "
                        f"not {value!r}")
    return ",".join(text("each of formats", f) for f in value)


def shard(value: Any) -> Tuple[int, int]:
    """(index, count) with 0 <= index < count."""
    message = f"shard must be (index, count) with 0 <= index < count, not {value!r}"
    if isinstance(value, (str, bytes)) or not isinstance(value, Sequence) or len(value) != 2 \
            or not all(_is_whole_number(v) for v in value):
        raise TypeError(message)
    index, count = value
    if not 0 <= index < count:
        raise ValueError(message)
    return int(index), int(count)


def keyword_message(message: str) -> str:
    """A message of the extractor's library that starts with an option, as
    said of the keyword that option came from."""
    option, _, rest = message.partition(" ")
    keyword = _KEYWORD_OF_OPTION.get(option)
    return f"{keyword} {rest}" if keyword and rest else message


def prepared_run(args: List[str], front: str, transforms: List[str]) -> _orvanta.Run:
    """The batch run of options made from keywords; ValueError naming the
    keyword when the library refuses one."""
    try:
        return _orvanta.Run(args, front, transforms)
    except ValueError as error:
        raise ValueError(keyword_message(str(error))) from None
