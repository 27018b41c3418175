# SPDX-License-Identifier: GPL-2.0-or-later
"""The compiled part of the package (OrvantaModule.cpp): the extractor's
library over numpy arrays and files. The package's Python layer turns what
these return into its dataclasses."""

from typing import Any, Dict, List, Tuple

import numpy as np
import numpy.typing as npt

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

def run_task(description: str, recording: Recording) -> RecordingReport:
    """One recording of a run, as a cluster's worker runs it: its report,
    with its summary rows and log lines."""
    ...

class Status:
    """What became of one recording of a run: interrupted and not started
    are not failures (the next run redoes them)."""

    DONE: Status
    UP_TO_DATE: Status
    FAILED: Status
    INTERRUPTED: Status
    NOT_STARTED: Status
    def __init__(self, value: int) -> None: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...
    @property
    def text(self) -> str:
        """"done", "up to date", "failed", "interrupted" or "not started"."""
        ...

class Recording:
    """A recording of a run and where its results go below the output folder."""

    def __init__(self, path: str, relative: str, stem: str, source: str) -> None: ...
    @property
    def path(self) -> str: ...
    @property
    def relative(self) -> str: ...
    @property
    def stem(self) -> str: ...
    @property
    def source(self) -> str:
        """The path to read, one that reads from any folder."""
        ...

class RecordingReport:
    """What a run did with one recording; pickled as its JSON form."""

    def __init__(self, recording: Recording) -> None:
        """The report of a recording not started yet."""
        ...
    @property
    def path(self) -> str: ...
    @property
    def result_folder(self) -> str: ...
    @property
    def stem(self) -> str: ...
    @property
    def status(self) -> Status: ...
    @property
    def reason(self) -> str: ...
    @property
    def audio_seconds(self) -> float: ...
    @property
    def summary_rows(self) -> List[str]: ...
    @property
    def messages(self) -> str: ...
    def fields(self) -> Dict[str, Any]:
        """The fields of the package's Report, the status by its text."""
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
    def execute(self) -> Tuple[int, List[RecordingReport]]:
        """The recordings here: the exit status and a report for each."""
        ...
    def recordings(self) -> List[Recording]: ...
    def options(self) -> Dict[str, Any]: ...
    def task_description(self) -> str: ...
    def start_progress(self) -> None:
        """Starts the end of a run whose recordings run elsewhere."""
        ...
    def reported(self, index: int, report: RecordingReport) -> None:
        """A recording's report, as its task hands it back."""
        ...
    def task_failed(self, index: int, reason: str) -> None:
        """A recording whose task could not run at all."""
        ...
    def finish(self) -> int:
        """The end of a run whose recordings ran elsewhere; the exit status."""
        ...
    def reports(self) -> List[RecordingReport]:
        """Every recording's report, in the run's order, once it has ended."""
        ...
