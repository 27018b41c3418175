"""The extractor on a Dask cluster: one task per recording.

Each task runs in a worker process through the extractor's own library and
writes its results into the output folder (a filesystem the workers share)
under exactly the names and bytes that orvanta-extract writes, whole or not
at all; only a short report travels back. A recording whose results are
current is skipped, as orvanta-extract skips it. Dask schedules the tasks
and runs those of a worker that is lost again elsewhere.

    from orvanta.distributed import extract
    reports = extract(["corpus/"], ["ovspectralflux:spectralfluxonsets"], "results",
                      scheduler="tcp://10.0.0.1:8786")
"""

import os
import sys
import time

from . import Report, _orvanta, _recordings, _transforms_json

__all__ = ["extract", "main"]


def _task(recording, transform_json, out_dir, formats, force, want_rows, nonfinite="refuse"):
    """One recording, in a worker: its report (and summary rows if asked)."""
    from orvanta import _orvanta as worker_module

    return worker_module.extract_one(tuple(recording), transform_json, out_dir, list(formats), force,
                                     bool(want_rows), nonfinite)


class _Progress:
    """The extractor's progress: a live line on a terminal, else a line a recording."""

    def __init__(self, total, stream, quiet):
        self.total, self.stream, self.quiet = total, stream, quiet
        self.live = not quiet and stream.isatty()
        self.done = self.failed = 0
        self.audio = 0.0
        self.started = time.monotonic()

    def _line(self):
        if not self.live:
            return
        elapsed = time.monotonic() - self.started
        finished = self.done + self.failed
        text = (f"\r\033[K{finished}/{self.total} recordings: {self.done} done, {self.failed} failed, "
                f"{self.audio / 3600:.2f} h of audio")
        if elapsed > 0 and self.audio > 0:
            text += f", {self.audio / elapsed:.0f}x real time"
        if 0 < finished < self.total:
            left = elapsed / finished * (self.total - finished)
            text += f", {int(left) // 60}:{int(left) % 60:02d} left"
        self.stream.write(text)
        self.stream.flush()

    def report(self, r):
        if r["status"] == "failed":
            self.failed += 1
            if self.live:
                self.stream.write("\r\033[K")
            self.stream.write(f"orvanta-dask: {r['path']}: {r['reason']}\n")
        else:
            self.done += 1
            if r["status"] == "done":
                self.audio += r["audio_seconds"]
            if not self.live and not self.quiet:
                self.stream.write(f"{r['status']} {r['path']}\n")
        self._line()
        self.stream.flush()

    def close(self, done, current, failed):
        if self.live:
            self.stream.write("\r\033[K")
        if not self.quiet:
            elapsed = time.monotonic() - self.started
            self.stream.write(f"{done} done, {current} up to date, {failed} failed; "
                              f"{self.audio:.1f} s of audio in {elapsed:.1f} s\n")
        self.stream.flush()


def extract(inputs, transforms, out_dir, scheduler=None, workers=None, formats=("csv", "json", "png"),
            force=False, summary=None, shard=None, quiet=False, stream=None, nonfinite="refuse"):
    """Runs the transforms over the inputs on a Dask cluster and returns one
    Report per recording, in the order orvanta-extract runs them.

    scheduler: "tcp://HOST:PORT" of a running scheduler; None starts a local
    cluster of `workers` processes (the machine's cores by default).
    """
    from distributed import Client, LocalCluster, as_completed

    stream = stream or sys.stderr
    transform_json = _transforms_json(transforms)
    _orvanta.check_transforms(transform_json)
    out_dir = os.path.abspath(os.fspath(out_dir))
    _orvanta.check_output_folder(out_dir)
    recordings, rejected = _recordings(inputs, shard, out_dir)
    recordings = [list(r) for r in recordings]

    cluster = None
    if scheduler is None:
        cluster = LocalCluster(n_workers=workers or os.cpu_count() or 1, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None)
        client = Client(cluster)
    else:
        client = Client(scheduler)
    progress = _Progress(len(recordings) + len(rejected), stream, quiet)
    for r in rejected:
        progress.report({"path": r.path, "status": "failed", "reason": r.reason})
    reports = [None] * len(recordings)
    try:
        futures = {}
        for i, r in enumerate(recordings):
            future = client.submit(_task, r, transform_json, out_dir, list(formats), bool(force), bool(summary),
                                   nonfinite, key=f"orvanta-{i}-{r[1]}/{r[2]}", pure=False, retries=1)
            futures[future] = i
        for future in as_completed(futures):
            i = futures[future]
            try:
                report = future.result()
            except Exception as error:  # the task, or every worker it ran on, failed
                path, relative, stem = recordings[i]
                report = {"path": path, "status": "failed", "reason": f"{type(error).__name__}: {error}",
                          "result_folder": os.path.join(out_dir, relative), "stem": stem, "audio_seconds": 0.0,
                          "summary_rows": []}
            reports[i] = report
            progress.report(report)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    counts = {s: sum(r["status"] == s for r in reports) for s in ("done", "up to date", "failed")}
    progress.close(counts["done"], counts["up to date"], counts["failed"] + len(rejected))
    if summary:
        _orvanta.write_summary(os.fspath(summary), [r["summary_rows"] for r in reports])
    return rejected + [Report(**{k: v for k, v in r.items() if k != "summary_rows"}) for r in reports]


USAGE = """usage: orvanta-dask [options] INPUT...

Runs orvanta-extract's transforms over recordings on a Dask cluster, one task
per recording, writing the same result files into a folder all workers share.

  --scheduler tcp://HOST:PORT   a running scheduler (default: a local cluster)
  --workers N                   processes of the local cluster (default: the cores)
  -t [LIBRARY:]PLUGIN[:OUTPUT]  a transform; -p ID=VALUE, --block N and --step N
                                that follow apply to it
  -T FILE                       transforms from a JSON file
  -o DIR                        output folder (default: orvanta-results)
  --formats LIST                any of csv,json,png (default: all three)
  --summary FILE                one CSV of statistics for the whole corpus
  --force                       redo results that are already current
  --nonfinite refuse|zero       refuse recordings with NaN or infinite samples
                                (default), or read those samples as 0
  --shard I/N                   only recordings I, I+N, ... (0 <= I < N)
  --quiet                       no progress

exit status: 0 all done, 1 a recording failed, 2 bad options
"""


def _parse(argv):
    options = {"transforms": [], "inputs": [], "out": "orvanta-results", "scheduler": None, "workers": None,
               "formats": ("csv", "json", "png"), "summary": None, "force": False, "shard": None, "quiet": False,
               "nonfinite": "refuse"}
    transforms = options["transforms"]
    i = 0

    def value():
        nonlocal i
        if i + 1 >= len(argv):
            raise ValueError(f"{argv[i]} needs a value")
        i += 1
        return argv[i]

    def last(option):
        if not transforms or not isinstance(transforms[-1], dict):
            raise ValueError(f"{option} must follow the -t it applies to")
        return transforms[-1]

    while i < len(argv):
        a = argv[i]
        if a in ("-h", "--help"):
            return None
        if a == "-t":
            transforms.append({"plugin": value()})
        elif a == "-p":
            assignment = value()
            key, _, val = assignment.partition("=")
            if not key or not val:
                raise ValueError(f"parameter '{assignment}' is not of the form ID=VALUE")
            last("-p").setdefault("parameters", {})[key] = val
        elif a in ("--block", "--step"):
            last(a)[a[2:]] = value()
        elif a == "-T":
            path = value()
            try:
                with open(path, encoding="utf-8") as f:
                    text = f.read()
            except OSError:
                raise ValueError(f"cannot read the transforms file {path}")
            import json
            document = json.loads(text)
            items = document["transforms"] if isinstance(document, dict) else document
            transforms.extend(items)
        elif a == "-o":
            options["out"] = value()
        elif a == "--formats":
            formats = tuple(value().split(","))
            if not formats or any(f not in ("csv", "json", "png") for f in formats):
                raise ValueError("--formats takes a list of csv, json and png, such as csv,png")
            options["formats"] = formats
        elif a == "--summary":
            options["summary"] = value()
        elif a == "--scheduler":
            options["scheduler"] = value()
        elif a == "--workers":
            options["workers"] = int(value())
        elif a == "--shard":
            index, _, count = value().partition("/")
            options["shard"] = (int(index), int(count))
        elif a == "--force":
            options["force"] = True
        elif a == "--nonfinite":
            options["nonfinite"] = value()
            if options["nonfinite"] not in ("refuse", "zero"):
                raise ValueError("--nonfinite takes refuse or zero")
        elif a in ("-q", "--quiet"):
            options["quiet"] = True
        elif a.startswith("-") and len(a) > 1:
            raise ValueError(f"unknown option {a} (see --help)")
        else:
            options["inputs"].append(a)
        i += 1
    if not options["inputs"]:
        raise ValueError("no input given (see --help)")
    if not transforms:
        raise ValueError("no transform given (-t PLUGIN or -T FILE)")
    return options


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    try:
        options = _parse(argv)
        if options is None:
            sys.stdout.write(USAGE)
            return 0
        # Checked here, before a cluster is started or a file is read.
        _orvanta.check_transforms(_transforms_json(options["transforms"]))
        _orvanta.check_output_folder(os.path.abspath(options["out"]))
    except ValueError as error:
        sys.stderr.write(f"orvanta-dask: {error}\n")
        return 2
    reports = extract(options["inputs"], options["transforms"], options["out"], scheduler=options["scheduler"],
                      workers=options["workers"], formats=options["formats"], force=options["force"],
                      summary=options["summary"], shard=options["shard"], quiet=options["quiet"],
                      nonfinite=options["nonfinite"])
    return 1 if any(r.status == "failed" for r in reports) else 0
