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
from typing import Any, Callable, Iterable, List, Optional, Sequence, Tuple, Union

from . import batch
from .batch import FilePath, Options, Recording, RecordingReport, Report, Run, Transforms

__all__ = ["extract", "main", "ClusterError"]


class ClusterError(RuntimeError):
    """The cluster cannot run the work: no scheduler, or workers that cannot
    import the module or see the files."""


def _task(description: str, recording: Recording) -> RecordingReport:
    """One recording, in a worker: its report, with its summary rows and log lines."""
    from orvanta.batch import run_task

    return run_task(description, recording)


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


def _connect(options: Options) -> Tuple[Any, Any]:
    dask = _dask()
    if not options.scheduler:
        _check_local_processes()
        cluster = dask.LocalCluster(n_workers=options.workers or os.cpu_count() or 1, threads_per_worker=1,
                               processes=True, host="127.0.0.1", dashboard_address=None)
        return dask.Client(cluster), cluster
    try:
        return dask.Client(options.scheduler, timeout=f"{options.timeout}s"), None
    except (OSError, TimeoutError) as error:
        raise ClusterError(f"cannot reach the scheduler at {options.scheduler} within "
                           f"{options.timeout:g} s ({error})") from None


def _ask_a_worker(client: Any, timeout: float, function: Callable[..., Any], *args: Any) -> Any:
    future = client.submit(function, *args, pure=False)
    try:
        return future.result(timeout=timeout)
    except (OSError, TimeoutError) as error:
        raise ClusterError(f"no worker answered within {timeout:g} s ({error})") from None


def _check_workers(client: Any, options: Options, recordings: List[Recording]) -> None:
    """Before the first task: a worker imports the module and sees the output
    folder and an input; one clear message when not."""
    timeout = max(30.0, options.timeout)
    try:
        # A builtin, so that a worker without the module can run the check.
        _ask_a_worker(client, timeout, eval, "__import__('orvanta._orvanta') and None")
    except ImportError as error:
        raise ClusterError(f"the workers cannot import orvanta ({error}): install it on every worker "
                           f"or set PYTHONPATH") from None
    if not _ask_a_worker(client, timeout, os.path.isdir, options.run.output_folder):
        raise ClusterError(f"the workers cannot see {options.run.output_folder}")
    # A recording that the client sees too: one that is missing everywhere
    # fails in its task, with the reason that orvanta-extract gives.
    seen = next((r.source for r in recordings if os.path.exists(r.source)), None)
    if seen and not _ask_a_worker(client, timeout, os.path.exists, seen):
        raise ClusterError(f"the workers cannot see {seen}")


def _run(run: Run) -> Tuple[int, List[RecordingReport]]:
    """The prepared run's recordings on the cluster; its exit status and reports."""
    options = run.options()
    recordings = run.recordings()
    client, cluster = _connect(options)
    try:
        _check_workers(client, options, recordings)
        run.start_progress()
        description = run.task_description()
        futures = {client.submit(_task, description, r, key=f"orvanta-{i}-{r.relative}/{r.stem}", pure=False,
                                 retries=1): i
                   for i, r in enumerate(recordings)}
        for future in _dask().as_completed(futures):
            i = futures[future]
            try:
                report = future.result()
            except Exception as error:  # the task, or every worker it ran on, failed
                run.task_failed(i, f"{type(error).__name__}: {error}")
            else:
                run.reported(i, report)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    return run.finish(), run.reports()


def extract(inputs: Union[FilePath, Iterable[FilePath]], transforms: Transforms,
            out_dir: FilePath = "orvanta-results",
            scheduler: Optional[str] = None, workers: Optional[int] = None, timeout: float = 30,
            formats: Union[str, Iterable[str], None] = None, force: bool = False, summary: Optional[FilePath] = None,
            shard: Optional[Tuple[int, int]] = None, quiet: bool = False, nonfinite: str = "refuse",
            verbose: bool = False, *, summary_only: bool = False, minversion: Optional[int] = None,
            normalise: bool = False, url_cache: Optional[FilePath] = None, url_cache_size: Union[int, str, None] = None,
            csv_grids: bool = False, linear_axis: bool = False, csv_one_file: Optional[FilePath] = None,
            csv_separator: Optional[str] = None, csv_digits: Optional[int] = None, csv_sample_timing: bool = False,
            csv_end_times: bool = False, csv_fill_ends: bool = False, lab_values: bool = False) -> List[Report]:
    """Runs the transforms over the inputs on a Dask cluster and returns one
    Report per recording, in the order orvanta-extract runs them.

    The keywords are orvanta-dask's options, as for orvanta.extract (but
    jobs; quiet is --quiet); scheduler: "tcp://HOST:PORT" of a running
    scheduler, None for a local cluster of `workers` processes (the
    machine's cores by default); timeout: seconds to reach the scheduler.
    A url_cache is a folder the workers share, as the output folder.
    TypeError and ValueError name the keyword that is wrong; ClusterError
    when the cluster cannot do the work.
    """
    args = batch.arguments(inputs, out_dir, formats=formats, force=force, summary=summary, shard=shard, quiet=quiet,
                           nonfinite=nonfinite, verbose=verbose, summary_only=summary_only, minversion=minversion,
                           normalise=normalise, url_cache=url_cache, url_cache_size=url_cache_size,
                           csv_grids=csv_grids, linear_axis=linear_axis, csv_one_file=csv_one_file,
                           csv_separator=csv_separator, csv_digits=csv_digits, csv_sample_timing=csv_sample_timing,
                           csv_end_times=csv_end_times, csv_fill_ends=csv_fill_ends, lab_values=lab_values)
    args += batch.cluster_arguments(scheduler, workers, timeout)
    _status, reports = _run(batch.prepare(args, "cluster", batch.transform_items(transforms)))
    return batch.reports_of(reports)


def main(argv: Optional[Sequence[str]] = None) -> int:
    argv = sys.argv[1:] if argv is None else argv
    try:
        run = Run(list(argv), "cluster")
        if not run.runs:
            sys.stdout.write(run.text())
            return 0
        status, _reports = _run(run)
        return status
    except (ValueError, ClusterError) as error:
        sys.stderr.write(f"orvanta-dask: {error}\n")
        return 2
