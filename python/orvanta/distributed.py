# SPDX-License-Identifier: GPL-2.0-or-later
"""The extractor on a Dask cluster: one task per recording.

The run is orvanta-extract's own: its options, transforms, presets, names,
resume rule, progress line, log, summary and exit status come from the
extractor's library. Only where the recordings run differs: each is a task
that a worker runs through the same library, writing its results into the
output folder (a filesystem the workers share) under exactly the names and
bytes that orvanta-extract writes, whole or not at all; only a short report
travels back. Dask runs the tasks of a worker that is lost again elsewhere.

    from orvanta.distributed import extract
    reports = extract(["corpus/"], ["ovspectralflux:spectralfluxonsets"], "results",
                      scheduler="tcp://10.0.0.1:8786")
"""

import os
import sys
from typing import Any, Callable, Dict, Iterable, List, Optional, Sequence, Tuple, Union, cast

from . import Report, Transforms, _arguments, _keywords, _orvanta, _reports, _transform_items
from ._keywords import FilePath

# What a worker sends back of one recording: its report, summary rows and log lines.
TaskReport = Dict[str, Any]
# A recording as the run names it: (path, relative folder, stem, source).
RecordingName = Tuple[str, str, str, str]

__all__ = ["extract", "main", "ClusterError"]


class ClusterError(RuntimeError):
    """The cluster cannot run the work: no scheduler, or workers that cannot
    import the module or see the files."""


def _task(description: str, recording: Sequence[str]) -> TaskReport:
    """One recording, in a worker: its report, summary rows and log lines."""
    from orvanta import _orvanta as worker_module

    return worker_module.run_task(description, cast(RecordingName, tuple(recording)))


def _check_local_processes() -> None:
    """A local cluster's worker processes share POSIX semaphores with their
    nannies, which glibc keeps in /dev/shm: without them Dask fails with
    tracebacks, so the run stops first with the reason."""
    import multiprocessing

    try:
        multiprocessing.get_context("spawn").Lock()
    except OSError as error:
        failure = error
    else:
        return
    raise ClusterError(f"cannot start a local cluster: Python cannot make the semaphores its worker processes share "
                       f"({failure}); mount a tmpfs on /dev/shm, or start dask-worker --no-nanny processes and "
                       f"give --scheduler")


def _dask() -> Any:
    """Dask's distributed module, or the reason it cannot be used here."""
    try:
        import distributed
    except (ImportError, OSError) as error:
        # OSError: it reads the machine's memory from /proc as it loads.
        failure = error
    else:
        return distributed
    raise ClusterError(f"cannot load Dask's distributed module ({failure}): install "
                       f"python3-distributed; Dask needs /proc mounted")


def _connect(options: Dict[str, Any]) -> Tuple[Any, Any]:
    dask = _dask()
    if not options["scheduler"]:
        _check_local_processes()
        cluster = dask.LocalCluster(n_workers=options["workers"] or os.cpu_count() or 1, threads_per_worker=1,
                               processes=True, host="127.0.0.1", dashboard_address=None)
        return dask.Client(cluster), cluster
    try:
        return dask.Client(options["scheduler"], timeout=f"{options['timeout']}s"), None
    except (OSError, TimeoutError) as error:
        raise ClusterError(f"cannot reach the scheduler at {options['scheduler']} within "
                           f"{options['timeout']:g} s ({error})") from None


def _ask_a_worker(client: Any, timeout: float, function: Callable[..., Any], *args: Any) -> Any:
    future = client.submit(function, *args, pure=False)
    try:
        return future.result(timeout=timeout)
    except (OSError, TimeoutError) as error:
        raise ClusterError(f"no worker answered within {timeout:g} s ({error})") from None


def _check_workers(client: Any, options: Dict[str, Any], recordings: List[RecordingName]) -> None:
    """Before the first task: a worker imports the module and sees the output
    folder and an input; one clear message when not."""
    timeout = max(30.0, options["timeout"])
    try:
        # A builtin, so that a worker without the module can run the check.
        _ask_a_worker(client, timeout, eval, "__import__('orvanta._orvanta') and None")
    except ImportError as error:
        raise ClusterError(f"the workers cannot import orvanta ({error}): install it on every worker "
                           f"or set PYTHONPATH") from None
    if not _ask_a_worker(client, timeout, os.path.isdir, options["output_folder"]):
        raise ClusterError(f"the workers cannot see {options['output_folder']}")
    # A recording that the client sees too: one that is missing everywhere
    # fails in its task, with the reason that orvanta-extract gives.
    seen = next((r[3] for r in recordings if os.path.exists(r[3])), None)
    if seen and not _ask_a_worker(client, timeout, os.path.exists, seen):
        raise ClusterError(f"the workers cannot see {seen}")


def _failed(recording: RecordingName, reason: str) -> TaskReport:
    path, relative, stem, _source = recording
    return {"path": path, "status": "failed", "reason": reason, "result_folder": relative, "stem": stem,
            "audio_seconds": 0.0, "summary_rows": [], "messages": ""}


def _run(batch: _orvanta.Run) -> Tuple[int, List[TaskReport]]:
    """The prepared run's recordings on the cluster; its exit status and reports."""
    options = batch.options()
    recordings = batch.recordings()
    client, cluster = _connect(options)
    try:
        _check_workers(client, options, recordings)
        batch.start_progress()
        description = batch.task_description()
        futures = {client.submit(_task, description, r, key=f"orvanta-{i}-{r[1]}/{r[2]}", pure=False, retries=1): i
                   for i, r in enumerate(recordings)}
        reports: List[TaskReport] = [{} for _ in recordings]
        for future in _dask().as_completed(futures):
            i = futures[future]
            try:
                report = future.result()
            except Exception as error:  # the task, or every worker it ran on, failed
                report = _failed(recordings[i], f"{type(error).__name__}: {error}")
            reports[i] = report
            batch.reported(i, report)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    status = batch.finish(reports)
    return status, reports


def extract(inputs: Union[FilePath, Iterable[FilePath]], transforms: Transforms,
            out_dir: FilePath = "orvanta-results",
            scheduler: Optional[str] = None, workers: Optional[int] = None, timeout: float = 30,
            formats: Union[str, Iterable[str], None] = None, force: bool = False, summary: Optional[FilePath] = None,
            shard: Optional[Tuple[int, int]] = None, quiet: bool = False, nonfinite: str = "refuse",
            verbose: bool = False) -> List[Report]:
    """Runs the transforms over the inputs on a Dask cluster and returns one
    Report per recording, in the order orvanta-extract runs them.

    The keywords are orvanta-dask's options, as for orvanta.extract;
    scheduler: "tcp://HOST:PORT" of a running scheduler, None for a local
    cluster of `workers` processes (the machine's cores by default);
    timeout: seconds to reach the scheduler. TypeError and ValueError name
    the keyword that is wrong; ClusterError when the cluster cannot do the
    work.
    """
    args = _arguments(inputs, out_dir, formats, None, force, summary, shard, quiet, nonfinite, verbose)
    if scheduler is not None:
        args += ["--scheduler", _keywords.text("scheduler", scheduler)]
    if workers is not None:
        args += ["--workers", str(_keywords.whole_number("workers", workers, 1))]
    args += ["--timeout", str(_keywords.seconds("timeout", timeout))]
    batch = _keywords.prepared_run(args, "cluster", _transform_items(transforms))
    _status, reports = _run(batch)
    return _reports(reports)


def main(argv: Optional[Sequence[str]] = None) -> int:
    argv = sys.argv[1:] if argv is None else argv
    try:
        batch = _orvanta.Run(list(argv), "cluster")
        if not batch.runs:
            sys.stdout.write(batch.text())
            return 0
        status, _reports_made = _run(batch)
        return status
    except (ValueError, ClusterError) as error:
        sys.stderr.write(f"orvanta-dask: {error}\n")
        return 2
