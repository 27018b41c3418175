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
import re
from collections.abc import Iterable, Sequence
from typing import Any, Callable, Dict, List, Mapping, Optional, Tuple, Union

import numpy as np

from . import _orvanta

# A file or folder, as the standard library names one.
FilePath = Union[str, "os.PathLike[str]"]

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


def size(name: str, value: Any) -> str:
    """A number of bytes, or a size as the option takes it ("500M", "2G")."""
    if isinstance(value, str):
        return value
    message = f"{name} must be a number of bytes from 0 or a size such as '500M', not {value!r}"
    if not _is_whole_number(value):
        raise TypeError(message)
    if value < 0:
        raise ValueError(message)
    return str(int(value))


def inputs(value: Any) -> List[str]:
    """The recordings to run: a path or an http:// or https:// address, or a
    list of them (files, folders, list files, addresses); at least one. An
    address stays as it is given: the extractor's library tells it from a
    path."""
    if isinstance(value, (str, os.PathLike)):
        value = [value]
    if isinstance(value, (bytes, dict)) or not isinstance(value, Iterable):
        raise TypeError(f"inputs must be a path or an address, or a list of them (files, folders, list files, "
                        f"http:// or https:// addresses), not {value!r}")
    paths = [path("each of inputs", i) for i in value]
    if not paths:
        raise ValueError("inputs must name at least one file, folder, list file or address")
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


def _whole_from(low: int) -> Callable[[str, Any], str]:
    return lambda name, value: str(whole_number(name, value, low))


# Each keyword of a batch run, the option of orvanta-extract it becomes, and
# how its value is checked and written as the option's argument; None for a
# switch, the option alone when True. A keyword left at None is no option.
RUN_OPTIONS: Dict[str, Tuple[str, Optional[Callable[[str, Any], str]]]] = {
    "out_dir": ("-o", path),
    "formats": ("--formats", lambda _name, value: formats(value)),
    "jobs": ("-j", _whole_from(1)),
    "force": ("--force", None),
    "summary": ("--summary", path),
    "summary_only": ("--summary-only", None),
    "shard": ("--shard", lambda _name, value: "{}/{}".format(*shard(value))),
    "quiet": ("--quiet", None),
    "nonfinite": ("--nonfinite", text),
    "verbose": ("--verbose", None),
    "minversion": ("--minversion", _whole_from(0)),
    "normalise": ("--normalise", None),
    "url_cache": ("--url-cache", path),
    "url_cache_size": ("--url-cache-size", size),
    "csv_grids": ("--csv-grids", None),
    "linear_axis": ("--linear-axis", None),
    "csv_one_file": ("--csv-one-file", path),
    "csv_separator": ("--csv-separator", text),
    "csv_digits": ("--csv-digits", _whole_from(1)),
    "csv_sample_timing": ("--csv-sample-timing", None),
    "csv_end_times": ("--csv-end-times", None),
    "csv_fill_ends": ("--csv-fill-ends", None),
    "lab_values": ("--lab-values", None),
}


def run_options(keywords: Mapping[str, Any]) -> List[str]:
    """The options of the keywords given, each checked, in the table's order;
    a switch must be True or False, a value None is no option."""
    unknown = set(keywords) - set(RUN_OPTIONS)
    if unknown:
        raise TypeError(f"unexpected keyword {sorted(unknown)[0]!r}")
    args = []
    for keyword, (option, argument) in RUN_OPTIONS.items():
        if keyword not in keywords:
            continue
        value = keywords[keyword]
        if argument is None:
            if switch(keyword, value):
                args.append(option)
        elif value is not None:
            args += [option, argument(keyword, value)]
    return args


# The options that keywords become, and the keywords' names.
_KEYWORD_OF_OPTION = {option: keyword for keyword, (option, _) in RUN_OPTIONS.items()}
_KEYWORD_OF_OPTION.update({"--scheduler": "scheduler", "--workers": "workers", "--timeout": "timeout",
                           "--tls-ca-file": "tls_ca_file", "--tls-cert": "tls_cert", "--tls-key": "tls_key"})

# An option as a word of a message, with the name of the value it takes
# ("--summary FILE").
_OPTION_IN_MESSAGE = re.compile(r"(?<![^\s(])(-[a-z]|--[a-z][a-z-]*)( [A-Z]+\b(?!/))?")


def keyword_message(message: str) -> str:
    """A message of the extractor's library, each option it names said as
    the keyword that option came from ("--summary-only needs --summary FILE":
    "summary_only needs summary")."""
    def as_keyword(match: "re.Match[str]") -> str:
        keyword = _KEYWORD_OF_OPTION.get(match.group(1))
        return keyword if keyword else match.group(0)
    return _OPTION_IN_MESSAGE.sub(as_keyword, message)


def prepared_run(args: List[str], front: str, transforms: List[str]) -> _orvanta.Run:
    """The batch run of options made from keywords; ValueError naming the
    keyword when the library refuses one."""
    try:
        return _orvanta.Run(args, front, transforms)
    except ValueError as error:
        raise ValueError(keyword_message(str(error))) from None
