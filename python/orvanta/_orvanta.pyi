# SPDX-License-Identifier: GPL-2.0-or-later
"""The compiled part of the package (OrvantaModule.cpp): the extractor's
library over numpy arrays and files. The package's Python layer turns what
these return into its dataclasses."""

from typing import Any, Dict, List, Optional, Sequence, Tuple

import numpy as np
import numpy.typing as npt

# (path, relative folder, stem, source) of a recording of a run.
_Recording = Tuple[str, str, str, str]

__version__: str

def plugins() -> List[Dict[str, Any]]:
    """Every plugin on the Vamp path, described as dictionaries."""
    ...

def run(audio: npt.NDArray[np.float32], rate: float, transform_json: str, nonfinite: str = "refuse") -> Dict[str, Any]:
    """One transform over channels × frames of float32 samples: {"outputs":
    {identifier: {"times", "durations", "values", "labels"}}, "settings":
    {"block_size", "step_size"}}."""
    ...

def read_audio(path: str) -> Tuple[npt.NDArray[np.float32], int]:
    """A whole audio file as channels × frames of float32, and its rate."""
    ...

def run_task(description: str, recording: _Recording) -> Dict[str, Any]:
    """One recording of a run, as a cluster's worker runs it: its report,
    summary rows and log lines."""
    ...

class Run:
    """A batch run made from the command line's arguments, checked before
    any audio is read; ValueError with the command line's message otherwise."""

    def __init__(self, args: List[str], front: str = "extract", transforms: List[str] = ...) -> None: ...
    @property
    def runs(self) -> bool:
        """False for an action other than a run (--help, --list...)."""
        ...
    def text(self) -> str:
        """What the command prints for an action other than a run."""
        ...
    def execute(self) -> Tuple[int, List[Dict[str, Any]]]:
        """The recordings here: the exit status and a report for each."""
        ...
    def recordings(self) -> List[_Recording]: ...
    def options(self) -> Dict[str, Any]: ...
    def task_description(self) -> str: ...
    def start_progress(self) -> None: ...
    def reported(self, index: int, report: Dict[str, Any]) -> None: ...
    def up_to_date(self) -> List[Optional[Dict[str, Any]]]:
        """Each recording's report when its results are current, else None."""
        ...
    def finish(self, reports: Sequence[Optional[Dict[str, Any]]], stopped: bool = False) -> int:
        """The end of a run whose recordings ran elsewhere; the exit status."""
        ...
