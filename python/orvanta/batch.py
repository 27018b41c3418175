# SPDX-License-Identifier: GPL-2.0-or-later
"""The batch run as the package's front ends start it (orvanta.extract and
orvanta.distributed.extract): keyword arguments made orvanta-extract's
options, the run prepared and ended by the extractor's library, and its
reports as Report objects. The run's own types (Run, Options, RunOptions,
Recording, RecordingReport, Status) are the compiled module's."""

import json
import os
from dataclasses import dataclass, fields
from typing import Any, Dict, Iterable, Iterator, List, Optional, Union

from . import _keywords
from ._keywords import FilePath
from ._orvanta import Options, Recording, RecordingReport, Run, RunOptions, Status, run_task

__all__ = ["FilePath", "Transform", "Transforms", "Report", "Run", "Options", "RunOptions", "Recording",
           "RecordingReport", "Status",
           "run_task", "transform_items", "arguments", "cluster_arguments", "prepare", "reports_of"]

# A transform: a name (a preset, a transforms file, "[LIBRARY:]PLUGIN[:OUTPUT]")
# or a dict as in a transforms file; or a list of them.
Transform = Union[FilePath, Dict[str, Any]]
Transforms = Union[Transform, Iterable[Transform]]


@dataclass
class Report:
    """What a batch run did with one recording. Its fields read as
    attributes (report.status) and, as the dictionaries the module gave
    before, by name (report["status"], dict(report))."""

    path: str
    # The text of the run's Status: "done", "up to date" or "failed" (and
    # "interrupted" or "not started" for what a stopped run did not finish).
    status: str
    reason: str
    result_folder: str
    stem: str
    audio_seconds: float

    def keys(self) -> List[str]:
        return [f.name for f in fields(self)]

    def __getitem__(self, name: str) -> Any:
        if name not in self.keys():
            raise KeyError(name)
        return getattr(self, name)

    def __contains__(self, name: object) -> bool:
        return name in self.keys()

    def __iter__(self) -> Iterator[str]:
        return iter(self.keys())


def transform_items(transforms: Optional[Transforms]) -> List[str]:
    """Transforms as the extractor's core reads them: a name (a transforms
    file, a preset, or "[LIBRARY:]PLUGIN[:OUTPUT]") or the JSON of a dict as
    in a transforms file, in order."""
    if transforms is None:
        transforms = []
    elif isinstance(transforms, (str, os.PathLike, dict)):
        transforms = [transforms]
    elif not isinstance(transforms, Iterable):
        raise TypeError(f"transforms must be a transform or a list of them, not {transforms!r}")
    items = []
    for t in transforms:
        if isinstance(t, (str, os.PathLike)):
            items.append(os.fspath(t))
        elif isinstance(t, dict):
            items.append(json.dumps([t]))
        else:
            raise TypeError("each transform is a dict (as in a transforms file), a transforms file, a preset name "
                            "or a 'PLUGIN[:OUTPUT]' name")
    if not items:
        raise ValueError("transforms must name at least one transform")
    return items


def arguments(inputs: Union[FilePath, Iterable[FilePath]], out_dir: Optional[FilePath] = None,
              **keywords: Any) -> List[str]:
    """The command line's arguments for keyword arguments, each checked and
    made one option of orvanta-extract (the table _keywords.RUN_OPTIONS),
    so that both make the same decisions; the names are those of extract's
    keywords, and quiet (True by default) is --quiet."""
    args = _keywords.run_options({"out_dir": out_dir, "quiet": True, **keywords})
    for path in _keywords.inputs(inputs):
        if path.startswith("-"):
            path = os.path.join(".", path)  # a file, not an option
        args.append(path)
    return args


def cluster_arguments(scheduler: Optional[str], workers: Optional[int], timeout: float,
                      tls_ca_file: Optional[FilePath] = None, tls_cert: Optional[FilePath] = None,
                      tls_key: Optional[FilePath] = None) -> List[str]:
    """orvanta-dask's own options for the keywords of the same names."""
    args = []
    if scheduler is not None:
        args += ["--scheduler", _keywords.text("scheduler", scheduler)]
    if workers is not None:
        args += ["--workers", str(_keywords.whole_number("workers", workers, 1))]
    for option, file in (("--tls-ca-file", tls_ca_file), ("--tls-cert", tls_cert), ("--tls-key", tls_key)):
        if file is not None:
            args += [option, _keywords.path(option[2:].replace("-", "_"), file)]
    return args + ["--timeout", str(_keywords.seconds("timeout", timeout))]


def prepare(args: List[str], front: str, transforms: List[str]) -> Run:
    """The batch run of options made from keywords, checked before any audio
    is read; ValueError naming the keyword when the library refuses one."""
    return _keywords.prepared_run(args, front, transforms)


def reports_of(items: Iterable[RecordingReport]) -> List[Report]:
    """The run's reports as the package gives them."""
    return [Report(**r.fields()) for r in items]
