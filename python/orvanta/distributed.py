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

import logging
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


def _security(options: Options) -> Any:
    """Dask's security from the TLS options; None leaves it to Dask's
    configuration (distributed.comm.tls), as Dask's own commands do."""
    if not (options.tls_ca_file or options.tls_cert):
        return None
    from distributed.security import Security

    return Security(tls_ca_file=options.tls_ca_file or None, tls_client_cert=options.tls_cert or None,
                    tls_client_key=options.tls_key or None, require_encryption=True)


def _connect(options: Options) -> Tuple[Any, Any]:
    dask = _dask()
    if not options.scheduler:
        _check_local_processes()
        cluster = dask.LocalCluster(n_workers=options.workers or os.cpu_count() or 1, threads_per_worker=1,
                               processes=True, host="127.0.0.1", dashboard_address=None)
        return dask.Client(cluster), cluster
    address = options.scheduler
    try:
        return dask.Client(address, timeout=f"{options.timeout}s", security=_security(options)), None
    except (OSError, TimeoutError) as error:
        raise ClusterError(f"cannot reach the scheduler at {address} within "
                           f"{options.timeout:g} s ({error})") from None
    except (ValueError, TypeError) as error:
        # Dask's words for a tls:// address without certificates, or files
        # it cannot use.
        raise ClusterError(f"cannot connect to the scheduler at {address} ({error}): give --tls-ca-file, "
                           f"--tls-cert and --tls-key, or set them in Dask's configuration") from None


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


class _SchedulerGone(Exception):
    """The client lost its scheduler with recordings not done."""


def _collect(client: Any, run: Run, pending: List[int], reported: List[bool]) -> None:
    """The pending recordings as tasks, each report told to the run as it
    comes; _SchedulerGone when the scheduler goes away before they are all in
    (Dask cancels every task it held)."""
    import concurrent.futures

    recordings = run.recordings()
    description = run.task_description()
    tries = {i: 0 for i in pending}

    def submit(i: int) -> Any:
        r = recordings[i]
        again = f"-again{tries[i]}" if tries[i] else ""
        return client.submit(_task, description, r, key=f"orvanta-{i}-{r.relative}/{r.stem}{again}", pure=False,
                             retries=1)

    futures = {submit(i): i for i in pending}
    completed = _dask().as_completed(futures)
    for future in completed:
        i = futures.pop(future)
        try:
            report = future.result()
        except concurrent.futures.CancelledError:
            raise _SchedulerGone() from None
        except OSError as error:
            # The report lay on a worker that went before it was fetched:
            # the task runs again (and finds its results current if they
            # were written).
            if tries[i] >= 2:
                run.task_failed(i, f"{type(error).__name__}: {error}")
                reported[i] = True
            else:
                tries[i] += 1
                retry = submit(i)
                futures[retry] = i
                completed.add(retry)
            continue
        except Exception as error:  # the task, or every worker it ran on, failed
            run.task_failed(i, f"{type(error).__name__}: {error}")
        else:
            run.reported(i, report)
        reported[i] = True


class _ConnectionWords(logging.Filter):
    """Drops what Dask's client side logs (a scheduler lost, each try to
    reach it again, the tracebacks of its event loop): the run says what
    became of its recordings once, in its own words."""

    def filter(self, record: logging.LogRecord) -> bool:
        return False


def _quiet_client() -> Callable[[], None]:
    """Silences the client side of Dask until the returned function is
    called. Its modules log under their own names (the tracebacks of its
    event loop under any module's, which the root logger's last resort
    would print)."""
    loggers = [logging.getLogger(name) for name in list(logging.Logger.manager.loggerDict)
               if name.startswith(("distributed", "tornado", "asyncio"))]
    words = _ConnectionWords()
    for logger in loggers:
        logger.addFilter(words)
    root = logging.getLogger()
    nothing = logging.NullHandler()
    if not root.handlers:
        root.addHandler(nothing)

    def undo() -> None:
        for logger in loggers:
            logger.removeFilter(words)
        root.removeHandler(nothing)

    return undo


def _close(client: Any, cluster: Any) -> None:
    try:
        client.close()
        if cluster is not None:
            cluster.close()
    except Exception:  # a client that lost its scheduler may fail to say goodbye
        pass


def _tasks(run: Run, current: List[Optional[RecordingReport]], reported: List[bool],
           quiet_to_the_end: bool) -> bool:
    """The recordings that are not current, as tasks on the cluster; False
    when its scheduler went away before they were all in."""
    options = run.options()
    recordings = run.recordings()
    pending = [i for i, r in enumerate(current) if r is None]
    client, cluster = _connect(options) if pending else (None, None)
    undo = _quiet_client() if client is not None else None
    try:
        if client is not None:
            _check_workers(client, options, [recordings[i] for i in pending])
        run.start_progress()
        for i, report in enumerate(current):
            if report is not None:
                run.reported(i, report)
                reported[i] = True
        if client is not None:
            _collect(client, run, pending, reported)
        return True
    except _SchedulerGone:
        return False
    finally:
        if client is not None:
            _close(client, cluster)
        if undo is not None and not quiet_to_the_end:
            undo()


def _run(run: Run, quiet_to_the_end: bool = False) -> Tuple[int, List[RecordingReport]]:
    """The prepared run's recordings on the cluster; its exit status and
    reports. ClusterError when the scheduler goes away before the end, after
    what is done is kept (the next run resumes from there). quiet_to_the_end:
    Dask's client stays silent after the run too, to the process's exit."""
    options = run.options()
    # What is current is read here, from the records, in one pass: only the
    # rest become tasks.
    current = run.up_to_date()
    reported = [False] * len(current)
    if _tasks(run, current, reported, quiet_to_the_end):
        return run.finish(), run.reports()
    # A task that a worker finished after the scheduler went away left its
    # results complete, though its report never came: done by this run.
    late = run.report_late_results(reported)
    run.finish(stopped=True)
    left = reported.count(False) - late
    scheduler = f"the scheduler at {options.scheduler}" if options.scheduler else "the local cluster's scheduler"
    raise ClusterError(f"{scheduler} went away: {left} recording{'' if left == 1 else 's'} not done; run the same "
                       f"command again to resume")


def extract(inputs: Union[FilePath, Iterable[FilePath]], transforms: Transforms,
            out_dir: FilePath = "orvanta-results",
            scheduler: Optional[str] = None, workers: Optional[int] = None, timeout: float = 30,
            formats: Union[str, Iterable[str], None] = None, force: bool = False, summary: Optional[FilePath] = None,
            shard: Optional[Tuple[int, int]] = None, quiet: bool = False, nonfinite: str = "refuse",
            verbose: bool = False, *, summary_only: bool = False, minversion: Optional[int] = None,
            normalise: bool = False, url_cache: Optional[FilePath] = None, url_cache_size: Union[int, str, None] = None,
            csv_grids: bool = False, linear_axis: bool = False, csv_one_file: Optional[FilePath] = None,
            csv_separator: Optional[str] = None, csv_digits: Optional[int] = None, csv_sample_timing: bool = False,
            csv_end_times: bool = False, csv_fill_ends: bool = False, lab_values: bool = False,
            tls_ca_file: Optional[FilePath] = None, tls_cert: Optional[FilePath] = None,
            tls_key: Optional[FilePath] = None) -> List[Report]:
    """Runs the transforms over the inputs on a Dask cluster and returns one
    Report per recording, in the order orvanta-extract runs them.

    The keywords are orvanta-dask's options, as for orvanta.extract (but
    jobs; quiet is --quiet); scheduler: "tcp://HOST:PORT" of a running
    scheduler, None for a local cluster of `workers` processes (the
    machine's cores by default); timeout: seconds to reach the scheduler;
    tls_ca_file, tls_cert, tls_key: the files of a scheduler that takes TLS
    (by default, Dask's configuration says). A url_cache is a folder the
    workers share, as the output folder. TypeError and ValueError name the
    keyword that is wrong; ClusterError when the cluster cannot do the work,
    or its scheduler goes away before the end (what was done is kept, and
    the same call resumes from there).
    """
    args = batch.arguments(inputs, out_dir, formats=formats, force=force, summary=summary, shard=shard, quiet=quiet,
                           nonfinite=nonfinite, verbose=verbose, summary_only=summary_only, minversion=minversion,
                           normalise=normalise, url_cache=url_cache, url_cache_size=url_cache_size,
                           csv_grids=csv_grids, linear_axis=linear_axis, csv_one_file=csv_one_file,
                           csv_separator=csv_separator, csv_digits=csv_digits, csv_sample_timing=csv_sample_timing,
                           csv_end_times=csv_end_times, csv_fill_ends=csv_fill_ends, lab_values=lab_values)
    args += batch.cluster_arguments(scheduler, workers, timeout, tls_ca_file, tls_cert, tls_key)
    _status, reports = _run(batch.prepare(args, "cluster", batch.transform_items(transforms)))
    return batch.reports_of(reports)


def main(argv: Optional[Sequence[str]] = None) -> int:
    argv = sys.argv[1:] if argv is None else argv
    try:
        run = Run(list(argv), "cluster")
        if not run.runs:
            sys.stdout.write(run.text())
            return 0
        # The command ends with its own words: Dask's client stays quiet to
        # the end, its goodbyes at the interpreter's exit too.
        status, _reports = _run(run, quiet_to_the_end=True)
        return status
    except (ValueError, ClusterError) as error:
        sys.stderr.write(f"orvanta-dask: {error}\n")
        return 2
