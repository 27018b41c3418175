# SPDX-License-Identifier: GPL-2.0-or-later
"""What the tests need of the machine beyond its packages, each checked in
a moment before a test relies on it. A missing ability fails the test at
once with one line that names it and how to provide it, instead of a long
wait and a traceback from deep inside a browser or a cluster."""

import importlib
import multiprocessing
import os
import shutil
import socket

import pytest


def missing(line):
    """Fails the calling test (or fixture) with this one line."""
    pytest.fail(line, pytrace=False)


def require_commands(names, packages):
    absent = [name for name in names if shutil.which(name) is None]
    if absent:
        missing(f"{', '.join(absent)} not on PATH: apt-get install {packages}")


def _failure(attempt, *errors):
    """The error the attempt raised, None when it succeeded (so that the one
    line is given outside the handler, without the error's traceback)."""
    try:
        attempt()
    except errors as error:
        return error
    return None


def require_module(name, package):
    error = _failure(lambda: importlib.import_module(name), ImportError)
    if error:
        missing(f"Python cannot import {name} ({error}): apt-get install {package}")


def require_proc():
    # Chromium stops at once without it, and Dask's processes read the
    # machine's memory and their own from it.
    if not os.path.exists("/proc/self/stat"):
        missing("/proc is not mounted (Chromium and Dask read it): mount -t proc proc /proc (in a chroot too)")


def require_loopback():
    """A server on 127.0.0.1 that a client on the same machine reaches."""
    def connect():
        with socket.socket() as server:
            server.bind(("127.0.0.1", 0))
            server.listen(1)
            socket.create_connection(server.getsockname(), timeout=2).close()
    error = _failure(connect, OSError)
    if error:
        missing(f"cannot listen on and connect to 127.0.0.1 ({error}): bring the loopback interface up (ip link set lo up)")


def require_semaphores():
    """Python's process pools, and so Dask's local clusters, share POSIX
    semaphores, which glibc keeps in /dev/shm."""
    error = _failure(lambda: multiprocessing.get_context("spawn").Lock(), OSError)
    if error:
        missing(f"Python cannot make a semaphore for worker processes ({error}): "
                f"mount a tmpfs on /dev/shm (mount -t tmpfs tmpfs /dev/shm)")


def require_browser():
    """Headless Chromium driven through chromedriver on 127.0.0.1."""
    require_proc()
    require_commands(["chromium", "chromedriver"], "chromium chromium-driver")
    require_module("selenium", "python3-selenium")
    require_loopback()


def require_scheduler():
    """dask-scheduler and dask-worker processes talking over 127.0.0.1."""
    require_proc()   # before Dask is imported: it reads /proc then
    require_commands(["dask-scheduler", "dask-worker"], "python3-distributed")
    require_module("distributed", "python3-distributed")
    require_loopback()


def require_local_cluster():
    """A Dask cluster of this machine's processes, under their nannies."""
    require_proc()
    require_loopback()
    require_semaphores()
