# SPDX-License-Identifier: GPL-2.0-or-later
"""Vamp plugins on numpy arrays and audio files.

    >>> import orvanta
    >>> features = orvanta.run(samples, 44100, "ovspectralflux", outputs="spectralfluxonsets")
    >>> features["spectralfluxonsets"].times

The numbers are those of the orvanta-extract command, which runs on the
same library: ``orvanta.extract`` is its batch run from Python.
"""

import json
import os
from dataclasses import dataclass, field
from typing import Any, Dict, Iterable, Iterator, List, Mapping, Optional, Tuple, Union

import numpy as np

from . import _keywords, _orvanta, batch
from .batch import FilePath, Report, Transform, Transforms
from .corpus import CorpusResults, open_results

__version__ = _orvanta.__version__
__all__ = ["Parameter", "Output", "Plugin", "Features", "Report", "plugins", "read", "run", "extract", "read_results",
           "Results", "open_results", "CorpusResults"]


@dataclass
class Parameter:
    identifier: str
    name: str
    description: str
    unit: str
    minimum: float
    maximum: float
    default: float
    quantize_step: Optional[float]
    value_names: List[str]

    def __str__(self) -> str:
        text = f"{self.identifier}: {self.minimum:g} to {self.maximum:g}, default {self.default:g}"
        if self.unit:
            text += f" {self.unit}"
        if self.value_names:
            step = self.quantize_step or 1
            names = ", ".join(f"{self.minimum + i * step:g} = {n}" for i, n in enumerate(self.value_names))
            text += f" ({names})"
        return text


@dataclass
class Output:
    identifier: str
    name: str
    description: str
    unit: str
    bin_count: Optional[int]
    bin_names: List[str]
    has_duration: bool
    sample_type: str

    def __str__(self) -> str:
        bins = "" if self.bin_count is None else f", {self.bin_count} value{'s' if self.bin_count != 1 else ''}"
        unit = f" [{self.unit}]" if self.unit else ""
        return f"{self.identifier}: {self.name}{unit}{bins}"


@dataclass
class Plugin:
    key: str
    library: str
    identifier: str
    name: str
    description: str
    maker: str
    version: int
    outputs: List[Output] = field(default_factory=list)
    parameters: List[Parameter] = field(default_factory=list)

    def __str__(self) -> str:
        lines = [f"{self.key}: {self.name}, version {self.version}, by {self.maker}", "  outputs:"]
        lines += [f"    {o}" for o in self.outputs]
        if self.parameters:
            lines.append("  parameters:")
            lines += [f"    {p}" for p in self.parameters]
        return "\n".join(lines)


@dataclass
class Features:
    """One output's features: times in seconds, durations (None when the
    output has none), values (a 2-D float32 array, features × bins, when
    the bin count is fixed, else a list of arrays) and labels."""

    times: np.ndarray
    durations: Optional[np.ndarray]
    values: Union[np.ndarray, List[np.ndarray]]
    labels: List[str]

    def __len__(self) -> int:
        return len(self.times)

    def __repr__(self) -> str:
        shape = self.values.shape if hasattr(self.values, "shape") else f"{len(self.values)} rows"
        return f"Features({len(self)} features, values {shape})"


def plugins() -> List[Plugin]:
    """Every plugin on the Vamp path (this project's library first)."""
    found = []
    for d in _orvanta.plugins():
        outputs = [Output(**o) for o in d.pop("outputs")]
        parameters = [Parameter(**p) for p in d.pop("parameters")]
        found.append(Plugin(outputs=outputs, parameters=parameters, **d))
    return found


def read(path: FilePath) -> Tuple[np.ndarray, int]:
    """An audio file as (channels × frames float32 array, sample rate);
    OSError when it cannot be read."""
    return _orvanta.read_audio(os.fspath(path))


def _audio_array(audio: Any) -> np.ndarray:
    if not isinstance(audio, np.ndarray):
        raise TypeError(f"audio must be a numpy array or a file path, not {type(audio).__name__}")
    if audio.dtype not in (np.float32, np.float64):
        raise TypeError(f"audio must be float32 or float64, not {audio.dtype}")
    if audio.ndim == 1:
        audio = audio.reshape(1, -1)
    elif audio.ndim != 2:
        raise TypeError(f"audio must be 1-D (mono) or 2-D (channels × frames), not {audio.ndim}-D")
    elif audio.shape[1] <= 64 and audio.shape[0] > audio.shape[1]:
        # Most audio readers give frames × channels; taken as it stands,
        # that would be thousands of channels of a few frames each.
        raise ValueError(f"audio of shape {tuple(audio.shape)} looks like frames × channels; "
                         f"pass audio.T (channels × frames)")
    # float32 rows in C order go to the plugins as they are; others are copied.
    return np.ascontiguousarray(audio, dtype=np.float32)


def _size(name: str, value: Union[int, str, None]) -> Union[int, str, None]:
    if value is None or isinstance(value, str):  # a string may be a duration: "10ms", "0.5s"
        return value
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)) or value < 1:
        raise ValueError(f"{name} must be a whole number of samples from 1, not {value!r}")
    return int(value)


def _transform(plugin: str, outputs: Union[str, Iterable[str], None] = None,
               parameters: Optional[Mapping[str, Union[float, str]]] = None, block_size: Union[int, str, None] = None,
               step_size: Union[int, str, None] = None) -> Dict[str, Any]:
    if not isinstance(plugin, str):
        raise TypeError("plugin must be a name such as 'ovspectralflux' or 'orvanta-plugins:ovpowercurve'")
    t: Dict[str, Any] = {"plugin": plugin}
    if outputs is not None:
        t["outputs"] = [outputs] if isinstance(outputs, str) else list(outputs)
    if parameters:
        if not isinstance(parameters, dict):
            raise TypeError("parameters must be a dict of identifier to value")
        t["parameters"] = {str(k): (v if isinstance(v, str) else float(v)) for k, v in parameters.items()}
    for key, name, value in (("block", "block_size", block_size), ("step", "step_size", step_size)):
        size = _size(name, value)
        if size is not None:
            t[key] = size
    return t


def run(audio: Union[np.ndarray, FilePath], rate: Optional[float] = None, plugin: Optional[str] = None,
        outputs: Union[str, Iterable[str], None] = None, parameters: Optional[Mapping[str, Union[float, str]]] = None,
        block_size: Union[int, str, None] = None, step_size: Union[int, str, None] = None,
        nonfinite: str = "refuse") -> Dict[str, Features]:
    """Runs one plugin over audio and returns {output identifier: Features}.

    audio: a numpy array, 1-D (mono) or channels × frames, float32 or
    float64; or the path of an audio file (then rate may be omitted).
    rate: the sample rate in hertz. plugin: "[LIBRARY:]PLUGIN"; outputs:
    one identifier or a list (all when None); parameters: identifier to a
    number or a value name; block_size, step_size: in samples (the plugin's
    preference when None); nonfinite: "refuse" (ValueError for audio with
    NaN or infinite samples) or "zero" (those samples read as 0). The
    interpreter lock is released while the plugin runs, so threads run
    plugins in parallel.
    """
    if isinstance(audio, (str, os.PathLike)):
        audio, file_rate = read(audio)
        rate = file_rate if rate is None else rate
    samples = _audio_array(audio)
    if rate is None or isinstance(rate, bool) or not isinstance(rate, (int, float, np.integer, np.floating)):
        raise TypeError("rate must be the sample rate in hertz")
    if plugin is None:
        raise TypeError("run() needs a plugin")
    transform = _transform(plugin, outputs, parameters, block_size, step_size)
    result = _orvanta.run(samples, float(rate), json.dumps([transform]), nonfinite)
    return {name: Features(**f) for name, f in result["outputs"].items()}


def extract(inputs: Union[FilePath, Iterable[FilePath]], transforms: Transforms,
            out_dir: FilePath = "orvanta-results",
            formats: Union[str, Iterable[str], None] = None, jobs: Optional[int] = None, force: bool = False,
            summary: Optional[FilePath] = None, shard: Optional[Tuple[int, int]] = None, progress: bool = False,
            nonfinite: str = "refuse", verbose: bool = False, *, summary_only: bool = False,
            minversion: Optional[int] = None, normalise: bool = False, url_cache: Optional[FilePath] = None,
            url_cache_size: Union[int, str, None] = None, csv_grids: bool = False, linear_axis: bool = False,
            csv_one_file: Optional[FilePath] = None, csv_separator: Optional[str] = None,
            csv_digits: Optional[int] = None, csv_sample_timing: bool = False, csv_end_times: bool = False,
            csv_fill_ends: bool = False, lab_values: bool = False) -> List[Report]:
    """The extractor's batch run, the same code as orvanta-extract: the same
    transforms, result files, resume rule, log and report of what failed.

    inputs: files, folders (searched recursively), list files and http://
    or https:// addresses; transforms: a preset name, a transforms file
    (.json), a 'PLUGIN[:OUTPUT]' name, a dict as in a transforms file, or a
    list of them. The keywords are orvanta-extract's options: out_dir (-o),
    formats (--formats, a list or "csv,json"), jobs (-j), force (--force),
    summary (--summary FILE), shard ((I, N): --shard I/N), progress (the
    progress line; off is --quiet), nonfinite (--nonfinite refuse|zero),
    verbose (--verbose); and, by name only: summary_only (--summary-only),
    minversion (--minversion N), normalise (--normalise), url_cache
    (--url-cache DIR), url_cache_size (--url-cache-size: bytes, or "500M"),
    csv_grids (--csv-grids), linear_axis (--linear-axis), csv_one_file
    (--csv-one-file FILE), csv_separator (--csv-separator C), csv_digits
    (--csv-digits N), csv_sample_timing, csv_end_times, csv_fill_ends
    (--csv-sample-timing, --csv-end-times, --csv-fill-ends) and lab_values
    (--lab-values). Returns one Report per recording, in the run's order;
    the files of folders that are not audio (annotations, pictures) are
    passed over. TypeError and ValueError name the keyword that is wrong;
    ValueError too for an input that gives no recording.
    """
    args = batch.arguments(inputs, out_dir, formats=formats, jobs=jobs, force=force, summary=summary, shard=shard,
                           quiet=not _keywords.switch("progress", progress), nonfinite=nonfinite, verbose=verbose,
                           summary_only=summary_only, minversion=minversion, normalise=normalise,
                           url_cache=url_cache, url_cache_size=url_cache_size, csv_grids=csv_grids,
                           linear_axis=linear_axis, csv_one_file=csv_one_file, csv_separator=csv_separator,
                           csv_digits=csv_digits, csv_sample_timing=csv_sample_timing, csv_end_times=csv_end_times,
                           csv_fill_ends=csv_fill_ends, lab_values=lab_values)
    run = batch.prepare(args, "extract", batch.transform_items(transforms))
    _status, reports = run.execute()
    return batch.reports_of(reports)


class Results(Mapping[str, Mapping[str, Features]]):
    """A recording's HDF5 result file (the extractor's "h5" format) as
    {transform name: {output identifier: Features}}, read as it is asked
    for: an output's features are read when it is first looked up, and a
    grid's values stay an h5py dataset, which reads only the part sliced
    (values[1000:2000], np.asarray(values) for all of it). The file stays
    open until close() or the end of a with block."""

    def __init__(self, path: FilePath) -> None:
        import h5py
        self._file = h5py.File(os.fspath(path), "r")
        self._transforms: Dict[str, _TransformResults] = {}

    def __getitem__(self, transform: str) -> Mapping[str, Features]:
        if transform not in self._transforms:
            self._transforms[transform] = _TransformResults(self._file[transform])
        return self._transforms[transform]

    def __iter__(self) -> Iterator[str]:
        return iter(list(self._file.keys()))

    def __len__(self) -> int:
        return len(self._file)

    def close(self) -> None:
        self._file.close()

    def __enter__(self) -> "Results":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()


class _TransformResults(Mapping[str, Features]):
    """One transform's outputs in the file, each read when first asked for."""

    def __init__(self, group: Any) -> None:
        self._group = group
        self._read: Dict[str, Features] = {}

    def __getitem__(self, output: str) -> Features:
        if output not in self._read:
            self._read[output] = _features_of(self._group[output])
        return self._read[output]

    def __iter__(self) -> Iterator[str]:
        return iter(list(self._group.keys()))

    def __len__(self) -> int:
        return len(self._group)


def _features_of(g: Any) -> Features:
    def text(items: Iterable[Any]) -> List[str]:
        return [t.decode("utf-8") if isinstance(t, bytes) else str(t) for t in items]

    stored = g["values"]
    values: Any
    if stored.ndim == 2 and stored.shape[1] > 1:
        values = stored  # a grid: read where it is sliced
    else:
        values = stored[()]
    if "value_counts" in g:
        ends = np.cumsum(g["value_counts"][()].astype(np.int64))
        values = list(np.split(values, ends[:-1])) if len(ends) else []
    return Features(times=g["times"][()].astype(np.float64),
                    durations=g["durations"][()] if "durations" in g else None,
                    values=values, labels=text(g["labels"][()]))


def read_results(path: FilePath) -> Results:
    """A recording's HDF5 result file (the extractor's "h5" format) back as
    {transform name: {output identifier: Features}}: for each transform,
    the objects that run returns for its outputs, read when they are asked
    for (see Results: a grid's values are an h5py dataset to slice)."""
    return Results(path)
