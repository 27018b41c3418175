# SPDX-License-Identifier: GPL-2.0-or-later
"""orvanta.distributed on a real Dask scheduler and two workers on 127.0.0.1,
one of which is killed while the run is under way."""

import os
import re
import signal
import sqlite3
import socket
import subprocess
import threading
import time
from contextlib import closing

import numpy as np
import pytest

from orvanta.distributed import extract

from abilities import require_local_cluster, require_module, require_scheduler
from local_cluster import running_cluster
from test_orvanta import EXTRACT, notes, write_wav

TRANSFORMS = ["-t", "ovharmonicspectrum", "-t", "ovspectralflux:spectralfluxonsets", "-t", "ovpitchpower"]


def tree(folder):
    """Every file's bytes by path, but the logs' and the corpus database's,
    which hold times."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            if not name.startswith(("orvanta-extract.log", "orvanta-corpus")):
                path = os.path.join(root, name)
                with open(path, "rb") as f:
                    files[os.path.relpath(path, folder)] = f.read()
    return files


@pytest.fixture
def cluster(tmp_path):
    """A scheduler and two workers, each its own process, stopped by pid."""
    with running_cluster(tmp_path / "processes") as (address, workers):
        yield address, workers


def test_a_lost_worker_loses_no_result(tmp_path, cluster):
    address, workers = cluster
    corpus = tmp_path / "corpus"
    corpus.mkdir()
    for i in range(15):
        write_wav(corpus / f"take{i:02d}.wav", notes(seconds=3.0) * (0.3 + 0.04 * i))
    (corpus / "corrupt.wav").write_bytes(b"RIFF\x00\x00\x00\x00WAVEjunk" * 10)

    single = subprocess.run([EXTRACT, "-q", "-o", str(tmp_path / "single")] + TRANSFORMS + [str(corpus)],
                            capture_output=True, text=True)
    assert single.returncode == 1 and "corrupt.wav" in single.stderr

    transforms = [{"plugin": TRANSFORMS[i + 1]} for i in range(0, len(TRANSFORMS), 2)]
    out = tmp_path / "cluster"
    result = {}

    def run():
        result["reports"] = extract(corpus, transforms, out, scheduler=address, quiet=True)

    runner = threading.Thread(target=run)
    runner.start()
    # Kill a worker once the run is under way.
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        done = [n for n in os.listdir(out)] if out.exists() else []
        if sum(n.endswith(".done") for n in done) >= 2:
            break
        time.sleep(0.01)
    os.kill(workers[0].pid, signal.SIGKILL)
    workers[0].wait()
    runner.join(timeout=300)
    assert not runner.is_alive(), "the run did not finish"

    reports = result["reports"]
    statuses = {os.path.basename(r.path): r.status for r in reports}
    assert statuses.pop("corrupt.wav") == "failed"
    # A task whose worker died after writing but before reporting runs again
    # and finds its results current.
    assert set(statuses.values()) <= {"done", "up to date"} and len(statuses) == 15
    # One complete result each, byte for byte those of one machine; the
    # lost worker's unfinished files are gone with its task's second run.
    assert tree(out) == tree(tmp_path / "single")


def test_the_command_on_a_local_cluster(tmp_path):
    require_local_cluster()
    command = os.environ["ORVANTA_DASK"]
    for i in range(3):
        write_wav(_folder(tmp_path / "in") / f"n{i}.wav",
                  notes(seconds=1.0) * (0.5 + 0.1 * i))
    args = ["-t", "ovspectralreflux", "-t", "ovpowercurve:smoothpower", "-p", "smoothingfactor=0.5"]
    run = subprocess.run([command, "--workers", "2", "-o", str(tmp_path / "dask"), "--summary",
                          str(tmp_path / "dask.csv")] + args + [str(tmp_path / "in")], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert "3 done, 0 up to date, 0 failed" in run.stderr
    single = subprocess.run([EXTRACT, "-q", "-o", str(tmp_path / "single"), "--summary", str(tmp_path / "single.csv")]
                            + args + [str(tmp_path / "in")], capture_output=True, text=True)
    assert single.returncode == 0, single.stderr
    assert tree(tmp_path / "dask") == tree(tmp_path / "single")
    assert (tmp_path / "dask.csv").read_bytes() == (tmp_path / "single.csv").read_bytes()

    # Run again without one of them: the log of the first run is kept, and
    # the recording that left the corpus is told, as orvanta-extract does.
    (tmp_path / "in" / "n2.wav").unlink()
    again = subprocess.run([command, "--workers", "2", "-o", str(tmp_path / "dask")] + args + [str(tmp_path / "in")],
                           capture_output=True, text=True)
    assert again.returncode == 0, again.stderr
    assert "0 done, 2 up to date, 0 failed" in again.stderr
    assert "1 recording no longer among the inputs (--prune-database removes them)" in again.stderr
    assert (tmp_path / "dask" / "orvanta-extract.log.1").exists()

    bad = subprocess.run([command, "-t", "ovnosuch", "-o", str(tmp_path / "never"), str(tmp_path / "in")],
                         capture_output=True, text=True)
    assert bad.returncode == 2 and "orvanta-plugins:ovspectralflux" in bad.stderr
    assert not (tmp_path / "never").exists()


def _folder(path):
    path.mkdir(parents=True, exist_ok=True)
    return path


def _certificates(folder):
    """An authority, and a certificate for 127.0.0.1 it signs: the scheduler's,
    the workers' and the client's alike. Returns (authority, certificate, key)."""
    require_module("cryptography", "python3-cryptography")
    import datetime
    import ipaddress
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    folder.mkdir(parents=True, exist_ok=True)
    now = datetime.datetime.now(datetime.timezone.utc)

    def certificate(name, key, issuer, issuer_key, authority):
        builder = (x509.CertificateBuilder().subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)]))
                   .issuer_name(issuer).public_key(key.public_key()).serial_number(x509.random_serial_number())
                   .not_valid_before(now - datetime.timedelta(minutes=5))
                   .not_valid_after(now + datetime.timedelta(days=1))
                   .add_extension(x509.BasicConstraints(ca=authority, path_length=None), critical=True))
        if not authority:
            builder = builder.add_extension(
                x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]), critical=False)
        return builder.sign(issuer_key, hashes.SHA256())

    def pem(path, data):
        path.write_bytes(data)
        return path

    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "orvanta test authority")])
    ca = certificate("orvanta test authority", ca_key, ca_name, ca_key, True)
    key = ec.generate_private_key(ec.SECP256R1())
    cert = certificate("127.0.0.1", key, ca_name, ca_key, False)
    return (pem(folder / "ca.pem", ca.public_bytes(serialization.Encoding.PEM)),
            pem(folder / "cert.pem", cert.public_bytes(serialization.Encoding.PEM)),
            pem(folder / "key.pem", key.private_bytes(serialization.Encoding.PEM,
                                                      serialization.PrivateFormat.TraditionalOpenSSL,
                                                      serialization.NoEncryption())))


def _corpus(folder, count, seconds=1.0):
    folder.mkdir(parents=True, exist_ok=True)
    for i in range(count):
        write_wav(folder / f"take{i:03d}.wav", notes(seconds=seconds) * (0.3 + 0.5 * i / count))
    return folder


def _completed(out):
    return sum(name.endswith(".done") for _, _, names in os.walk(out) for name in names)


def _recorded(out):
    """The recordings the corpus database holds as done, by stem."""
    with closing(sqlite3.connect(f"file:{out / 'orvanta-corpus.sqlite'}?mode=ro", uri=True)) as db:
        return [row[0] for row in db.execute("SELECT stem FROM recordings WHERE status = 'done'")]


def _dask(*args):
    return subprocess.run([os.environ["ORVANTA_DASK"]] + [str(a) for a in args], capture_output=True, text=True)


def test_a_scheduler_that_goes_away_ends_the_run_in_one_line(tmp_path):
    corpus = _corpus(tmp_path / "corpus", 60)
    out = tmp_path / "out"
    scheduler = []
    with running_cluster(tmp_path / "processes", scheduler=scheduler) as (address, workers):
        command = subprocess.Popen([os.environ["ORVANTA_DASK"], "--scheduler", address, "-o", str(out),
                                    "-t", "ovspectralflux:spectralfluxonsets", "-t", "ovharmonicspectrum",
                                    "--summary", str(tmp_path / "summary.csv"), str(corpus)],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 120
        while _completed(out) < 3 and time.monotonic() < deadline and command.poll() is None:
            time.sleep(0.01)
        # The whole cluster goes, the workers first so that no result is
        # written after the client has ended.
        for process in workers + scheduler:
            os.kill(process.pid, signal.SIGKILL)
            process.wait()
        _, stderr = command.communicate(timeout=120)
    assert command.returncode == 2, stderr
    assert "Traceback" not in stderr and "CancelledError" not in stderr, stderr
    lines = [line for line in stderr.splitlines() if line.strip()]
    ending = re.fullmatch(f"orvanta-dask: the scheduler at {re.escape(address)} went away: ([0-9]+) recordings not "
                          f"done; run the same command again to resume", lines[-1])
    assert ending, stderr
    left = int(ending[1])
    # A worker killed as it wrote leaves an unfinished record, not counted.
    assert 60 - _completed(out) <= left <= 57, stderr
    assert lines[-2].startswith(f"interrupted: {60 - left} done, 0 up to date, 0 failed"), stderr
    # The index lists what is done and no failure; no partial summary.
    data = (out / "index-data.js").read_text()
    assert '"failed":[]' in data and data.count('"page":') == 60 - left
    assert not (tmp_path / "summary.csv").exists() or (tmp_path / "summary.csv").stat().st_size == 0
    # The corpus database opens and holds exactly the recordings done.
    assert len(_recorded(out)) == 60 - left

    with running_cluster(tmp_path / "again") as (address, _workers):
        again = _dask("--scheduler", address, "-o", out, "-t", "ovspectralflux:spectralfluxonsets",
                      "-t", "ovharmonicspectrum", "--summary", tmp_path / "summary.csv", corpus)
    assert again.returncode == 0, again.stderr
    assert f"{left} done, {60 - left} up to date, 0 failed" in again.stderr
    assert len((tmp_path / "summary.csv").read_text().splitlines()) > 60
    assert len(_recorded(out)) == 60


def test_what_is_current_needs_no_cluster(tmp_path):
    require_scheduler()
    corpus = _corpus(tmp_path / "corpus", 4)
    out = tmp_path / "out"
    args = ["-o", out, "-t", "ovspectralflux:spectralfluxonsets", "--summary", tmp_path / "s.csv", corpus]
    first = subprocess.run([EXTRACT, "-q"] + [str(a) for a in args], capture_output=True, text=True)
    assert first.returncode == 0, first.stderr
    rows = (tmp_path / "s.csv").read_bytes()
    # Nothing listens there: every recording is current, so no task is sent.
    with socket.socket() as unused:
        unused.bind(("127.0.0.1", 0))
        nobody = f"tcp://127.0.0.1:{unused.getsockname()[1]}"
    again = _dask("--scheduler", nobody, "--timeout", "2", *args)
    assert again.returncode == 0, again.stderr
    assert "0 done, 4 up to date, 0 failed" in again.stderr
    assert (tmp_path / "s.csv").read_bytes() == rows
    # With one recording changed, the cluster is needed again, and asked.
    write_wav(corpus / "take000.wav", notes(seconds=0.5))
    changed = _dask("--scheduler", nobody, "--timeout", "2", *args)
    assert changed.returncode == 2 and f"cannot reach the scheduler at {nobody}" in changed.stderr


def test_a_scheduler_that_takes_tls(tmp_path):
    ca, cert, key = _certificates(tmp_path / "tls")
    corpus = _corpus(tmp_path / "corpus", 3)
    transforms = ["-t", "ovspectralflux:spectralfluxonsets"]
    with running_cluster(tmp_path / "processes", tls=(ca, cert, key)) as (address, _workers):
        assert address.startswith("tls://127.0.0.1:")
        run = _dask("--scheduler", address, "--tls-ca-file", ca, "--tls-cert", cert, "--tls-key", key,
                    "-o", tmp_path / "out", *transforms, corpus)
        assert run.returncode == 0, run.stderr
        assert "3 done, 0 up to date, 0 failed" in run.stderr
        # The same files from Dask's configuration.
        config = dict(os.environ, DASK_DISTRIBUTED__COMM__TLS__CA_FILE=str(ca),
                      DASK_DISTRIBUTED__COMM__TLS__CLIENT__CERT=str(cert),
                      DASK_DISTRIBUTED__COMM__TLS__CLIENT__KEY=str(key))
        configured = subprocess.run([os.environ["ORVANTA_DASK"], "--scheduler", address, "-o", str(tmp_path / "c")]
                                    + transforms + [str(corpus)], capture_output=True, text=True, env=config)
        assert configured.returncode == 0, configured.stderr
        # Without them, the scheduler refuses the client: one line.
        refused = _dask("--scheduler", address, "--timeout", "3", "-o", tmp_path / "never", *transforms, corpus)
        assert refused.returncode == 2
        assert refused.stderr.startswith(f"orvanta-dask: cannot connect to the scheduler at {address}")
        assert len(refused.stderr.strip().splitlines()) == 1, refused.stderr
        plain = _dask("--scheduler", address.replace("tls://", "tcp://"), "--timeout", "3", "-o",
                      tmp_path / "never", *transforms, corpus)
        assert plain.returncode == 2 and len(plain.stderr.strip().splitlines()) == 1, plain.stderr
    assert not (tmp_path / "never" / "take000").exists()


@pytest.mark.parametrize("args, message", [
    (["--tls-cert", "{cert}"], "--tls-cert is for a running scheduler's TLS: give --scheduler tls://HOST:PORT too"),
    (["--scheduler", "tls://127.0.0.1:1", "--tls-key", "{key}"],
     "--tls-key is the key of a certificate: give --tls-cert too"),
    (["--scheduler", "tls://127.0.0.1:1", "--tls-ca-file", "{missing}"],
     "--tls-ca-file names {missing}, which is not a file that can be read"),
])
def test_tls_options_that_cannot_work(tmp_path, args, message):
    files = {"cert": tmp_path / "cert.pem", "key": tmp_path / "key.pem", "missing": tmp_path / "nothing.pem"}
    files["cert"].write_text("x")
    files["key"].write_text("x")
    write_wav(tmp_path / "a.wav", notes(seconds=0.2))
    run = _dask(*[a.format(**files) for a in args], "-t", "ovspectralflux", "-o", tmp_path / "out", tmp_path / "a.wav")
    assert run.returncode == 2
    assert run.stderr == f"orvanta-dask: {message.format(**files)}\n"
