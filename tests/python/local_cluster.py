# SPDX-License-Identifier: GPL-2.0-or-later
"""A real Dask cluster for the tests: a dask-scheduler and dask-worker
processes on 127.0.0.1, each in a working folder of its own, started and
stopped by pid. What the cluster needs of the machine is checked first,
and a process that ends before the cluster is up fails the test at once
with its last word, rather than after the whole wait."""

import contextlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from abilities import missing, require_scheduler

# Generous: the tests run beside the others, under the sanitizers too. Only
# processes that are alive and slow wait this long.
START_SECONDS = 120
# The unprivileged user that root runs workers as when they must not see
# the client's files.
NOBODY = 65534


def stop(processes):
    """Ends the processes by pid: politely, then for good after 10 s."""
    for p in processes:
        if p.poll() is None:
            os.kill(p.pid, signal.SIGTERM)
    for p in processes:
        try:
            p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.kill(p.pid, signal.SIGKILL)
            p.wait()


def _last_line(path):
    try:
        lines = [line.strip() for line in path.read_text(errors="replace").splitlines() if line.strip()]
    except OSError:
        return ""
    return lines[-1] if lines else ""


def _check_alive(started):
    """Fails at once when a process of the cluster has ended."""
    for name, process, log in started:
        if process.poll() is not None:
            missing(f"{name} exited with status {process.returncode} before the cluster was up: "
                    f"{_last_line(log) or 'it said nothing'} (its log: {log})")


def _scheduler_address(scheduler_file, started, deadline):
    while time.monotonic() < deadline:
        _check_alive(started)
        try:
            return json.loads(scheduler_file.read_text())["address"]
        except (OSError, ValueError, KeyError):
            time.sleep(0.05)
    missing(f"dask-scheduler wrote no address into {scheduler_file} within {START_SECONDS} s")


def _security(tls):
    if tls is None:
        return None
    from distributed.security import Security
    ca, cert, key = tls
    return Security(tls_ca_file=str(ca), tls_client_cert=str(cert), tls_client_key=str(key), require_encryption=True)


def _tls_arguments(tls):
    if tls is None:
        return []
    ca, cert, key = tls
    return ["--tls-ca-file", str(ca), "--tls-cert", str(cert), "--tls-key", str(key)]


def _wait_for_workers(address, count, started, deadline, tls):
    from distributed import Client
    with Client(address, timeout=START_SECONDS, security=_security(tls)) as client:
        while True:
            _check_alive(started)
            try:
                client.wait_for_workers(count, timeout=0.5)
                return
            except TimeoutError:
                pass
            if time.monotonic() > deadline:
                missing(f"only {len(client.scheduler_info()['workers'])} of {count} dask-worker processes "
                        f"joined the scheduler within {START_SECONDS} s")


def _probe(command, seconds, **options):
    """Runs a quick check; the reason it failed, or None when it passed."""
    try:
        run = subprocess.run(command, capture_output=True, text=True, timeout=seconds, **options)
    except subprocess.TimeoutExpired:
        return f"no answer within {seconds} s"
    if run.returncode == 0:
        return None
    lines = run.stderr.strip().splitlines()
    return lines[-1] if lines else f"exit status {run.returncode}"


def _python_path():
    return os.pathsep.join(sys.path)


def _hidden_as_nobody(folder, env):
    """Root runs the workers as nobody, with the folder closed to others:
    they cannot see into it, as on a machine without the shared filesystem."""
    home = tempfile.mkdtemp(prefix="orvanta-worker-")
    os.chown(home, NOBODY, NOBODY)
    os.chmod(folder, 0o700)
    env = dict(env, HOME=home)
    as_nobody = {"user": NOBODY, "group": NOBODY, "extra_groups": [], "cwd": home, "env": env}
    refused = _probe([sys.executable, "-c", "import orvanta._orvanta"], 10, **as_nobody)
    if refused:
        shutil.rmtree(home)
        missing(f"workers run as nobody (uid {NOBODY}) cannot import orvanta ({refused}): make the build tree "
                f"readable by others (chmod -R o+rX), or run the tests as a user other than root")
    return [], as_nobody, home


def _hidden_in_namespace(folder):
    """A user without privileges has the workers mount an empty folder over
    it, in a mount namespace of their own inside a user namespace."""
    namespace = ["unshare", "--user", "--map-root-user", "--mount", "--propagation", "private"]
    if shutil.which("unshare") is None:
        missing("unshare not on PATH: apt-get install util-linux")
    refused = _probe(namespace + ["true"], 5)
    if refused:
        missing(f"workers that cannot see the client's files need root or unprivileged user namespaces "
                f"({refused}): run the tests as root, or allow user namespaces "
                f"(sysctl kernel.unprivileged_userns_clone=1)")
    prefix = namespace + ["sh", "-c", f"mount -t tmpfs none '{folder}' && exec \"$@\"", "hide"]
    return prefix, {}, None


@contextlib.contextmanager
def running_cluster(folder, workers=2, worker_env=None, hidden=None, tls=None, scheduler=None):
    """A scheduler and `workers` workers; yields the scheduler's address and
    the worker processes. worker_env: the workers' environment (the
    client's by default); hidden: a folder the workers must not see; tls:
    (authority, certificate, key) files that every connection must present;
    scheduler: a list that receives the scheduler's process."""
    require_scheduler()
    env = dict(os.environ, PYTHONPATH=_python_path())
    worker_env = worker_env or env
    folder.mkdir(parents=True, exist_ok=True)
    prefix, worker_options, scratch = [], {"env": worker_env}, None
    if hidden is not None:
        prefix, worker_options, scratch = (_hidden_as_nobody(hidden, worker_env) if os.geteuid() == 0
                                           else _hidden_in_namespace(hidden))
        worker_options.setdefault("env", worker_env)
    scheduler_file = folder / "scheduler.json"
    started = []

    def start(name, command, **options):
        log = folder / f"{name}.log"
        with open(log, "wb") as stderr:
            process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=stderr, **options)
        started.append((name, process, log))
        return process

    try:
        deadline = time.monotonic() + START_SECONDS
        protocol = ["--protocol", "tls"] if tls else []
        process = start("dask-scheduler", ["dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                                           "--scheduler-file", str(scheduler_file)] + protocol + _tls_arguments(tls),
                        env=env, cwd=folder)
        if scheduler is not None:
            scheduler.append(process)
        address = _scheduler_address(scheduler_file, started, deadline)
        processes = []
        for i in range(workers):
            options = dict(worker_options)
            if "cwd" not in options:
                home = folder / f"worker-{i}"
                home.mkdir()
                options["cwd"] = home
            command = ["dask-worker", address, "--host", "127.0.0.1", "--nthreads", "1", "--no-nanny",
                       "--no-dashboard", "--name", f"worker-{i}", "--local-directory", str(options["cwd"])] + _tls_arguments(tls)
            processes.append(start(f"worker-{i}", list(prefix) + command, **options))
        _wait_for_workers(address, workers, started, deadline, tls)
        yield address, processes
    finally:
        stop([process for _, process, _ in started])
        if scratch is not None:
            shutil.rmtree(scratch, ignore_errors=True)
