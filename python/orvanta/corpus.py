# SPDX-License-Identifier: GPL-2.0-or-later
"""The corpus database of an output folder (orvanta-corpus.sqlite) as
pandas DataFrames, read with the standard sqlite3 module alone:

    >>> results = orvanta.open_results("orvanta-results")
    >>> results.recordings()
    >>> onsets = results.features("ovspectralflux", "spectralfluxonsets")
    >>> onsets.groupby("recording").time.count()

Every table names a recording as the summary does: its results' folder and
stem ("live/take1", "take2"). Grids stay in the HDF5 files: ``outputs()``
names the file and group of each (``orvanta.read_results`` reads them).
"""

import os
import sqlite3
from typing import Any, List, Optional, Union

import numpy as np

FilePath = Union[str, "os.PathLike[str]"]

# The schema this module reads; a database of a newer one is refused.
SCHEMA_VERSION = 1
DATABASE_NAME = "orvanta-corpus.sqlite"

_RECORDING_NAME = "CASE r.folder WHEN '' THEN r.stem ELSE r.folder || '/' || r.stem END"


def _pandas() -> Any:
    try:
        import pandas
    except ImportError as e:  # pragma: no cover - pandas is a dependency
        raise ImportError("open_results needs pandas (Debian: python3-pandas)") from e
    return pandas


class CorpusResults:
    """The tables of one output folder's corpus database."""

    def __init__(self, folder: FilePath) -> None:
        path = os.fspath(folder)
        if os.path.isdir(path):
            path = os.path.join(path, DATABASE_NAME)
        if not os.path.isfile(path):
            raise FileNotFoundError(
                f"no corpus database {path}: run orvanta-extract into the folder, "
                "or make one from its results with orvanta-extract --rebuild-database FOLDER"
            )
        self.path = path
        # Read only: a run may be writing it; its readers see whole recordings.
        self._db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
        try:
            found = self._db.execute("SELECT value FROM meta WHERE key = 'schema_version'").fetchone()
        except sqlite3.DatabaseError as e:
            self._db.close()
            raise ValueError(f"{path} is not a corpus database of orvanta-extract: {e}") from e
        if found is None or int(found[0]) > SCHEMA_VERSION:
            self._db.close()
            raise ValueError(
                f"{path} has schema {found[0] if found else 'none'}; this module reads up to {SCHEMA_VERSION}: "
                "update orvanta, or rebuild it with orvanta-extract --rebuild-database"
            )

    def close(self) -> None:
        self._db.close()

    def __enter__(self) -> "CorpusResults":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def _frame(self, sql: str, parameters: List[Any]) -> Any:
        return _pandas().read_sql_query(sql, self._db, params=parameters)

    def _names(self) -> Any:
        """Each recording's id to its name, and the names in order."""
        rows = self._db.execute(f"SELECT r.id, {_RECORDING_NAME} FROM recordings r ORDER BY 2").fetchall()
        ids = np.array([r[0] for r in rows], dtype=np.int64)
        return ids, [r[1] for r in rows]

    def _recording_column(self, ids: Any) -> Any:
        """A categorical column of recording names for recording ids."""
        pandas = _pandas()
        known, names = self._names()
        lookup = np.full(int(known.max()) + 1 if len(known) else 1, -1, dtype=np.int64)
        lookup[known] = np.arange(len(known))
        codes = lookup[np.asarray(ids, dtype=np.int64)] if len(ids) else np.zeros(0, dtype=np.int64)
        return pandas.Categorical.from_codes(codes, categories=names)

    def recordings(self) -> Any:
        """A row per recording: its name, path as given, rate, channels,
        frames, duration, checksum, status and reason, fingerprint, when made."""
        return self._frame(
            f"SELECT {_RECORDING_NAME} AS recording, r.path, r.rate, r.channels, r.frames, r.duration, r.start, "
            "r.checksum, r.status, r.reason, r.fingerprint, r.made FROM recordings r ORDER BY 1",
            [],
        )

    def transforms(self) -> Any:
        """A row per recording and transform: plugin, version, library,
        parameters (JSON), block and step."""
        return self._frame(
            f"SELECT {_RECORDING_NAME} AS recording, t.name AS transform, t.library, t.plugin, t.plugin_name, "
            "t.plugin_version, t.library_path, t.parameters, t.block, t.step, t.adjustments "
            "FROM transforms t JOIN recordings r ON r.id = t.recording_id ORDER BY 1, 2",
            [],
        )

    def outputs(self) -> Any:
        """A row per recording and output: its kind, bins, feature count,
        the table that holds it, and for a grid its HDF5 file and group."""
        return self._frame(
            f"SELECT {_RECORDING_NAME} AS recording, o.transform, o.output, o.name, o.unit, o.kind, o.bins, "
            "o.features, o.stored_in, o.file, o.hdf5_group FROM outputs o JOIN recordings r "
            "ON r.id = o.recording_id ORDER BY 1, 2, 3",
            [],
        )

    def features(self, transform: str, output: str) -> Any:
        """One output of every recording: a row per feature with recording,
        n, time (s), duration (s, NaN without one), value (the first, NaN
        without one), values (all of them when there are several) and label;
        a curve a row per frame with recording, n, time and value."""
        found = self._db.execute(
            "SELECT stored_in FROM outputs WHERE transform = ? AND output = ? LIMIT 1", [transform, output]
        ).fetchone()
        if found is None:
            known = self._db.execute("SELECT DISTINCT transform || ':' || output FROM outputs ORDER BY 1").fetchall()
            raise KeyError(
                f"no output {transform}:{output} in {self.path}; it holds " + ", ".join(k[0] for k in known)
            )
        if found[0] == "grid":
            raise ValueError(
                f"{transform}:{output} is a grid: it stays in the HDF5 files that outputs() names "
                "(orvanta.read_results reads one)"
            )
        if found[0] == "curves":
            return self._curves(transform, output)
        return self._feature_rows(transform, output)

    def _feature_rows(self, transform: str, output: str) -> Any:
        pandas = _pandas()
        # Only the columns that hold something are read (two million onsets
        # need no empty durations): the outputs table tells which.
        kinds, bins, labelled = self._db.execute(
            "SELECT group_concat(DISTINCT kind), max(bins), max(labelled) FROM outputs WHERE transform = ? AND output = ?",
            [transform, output],
        ).fetchone()
        with_durations = "segments" in (kinds or "").split(",")
        with_values = (bins or 0) > 0 or "values" in (kinds or "").split(",")
        several = (bins or 0) > 1 or "values" in (kinds or "").split(",")
        read = ["recording_id", "n", "time"]
        read += ["duration"] if with_durations else []
        read += ["value"] if with_values else []
        read += ["label"] if labelled else []
        read += ["value_count", "values_f32"] if several else []
        # The index holds them in this order: no sort.
        cursor = self._db.execute(
            f"SELECT {', '.join(read)} FROM features WHERE transform = ? AND output = ? ORDER BY recording_id, n",
            [transform, output],
        )
        types = {"recording_id": "i8", "n": "i8", "time": "f8"}
        table = np.fromiter(cursor, dtype=[(name, types.get(name, "O")) for name in read])
        count = len(table)

        def numbers(name: str) -> Any:
            if name not in read:
                return np.full(count, np.nan)
            return pandas.to_numeric(pandas.Series(table[name]), errors="coerce").to_numpy(np.float64)

        ids = table["recording_id"]
        # Recording ids follow the order the run imported them; names order the rows.
        recording = self._recording_column(ids)
        order = np.argsort(recording.codes, kind="stable")
        frame = pandas.DataFrame(
            {
                "recording": recording[order],
                "n": table["n"][order],
                "time": table["time"][order],
                "duration": numbers("duration")[order],
                "value": numbers("value")[order],
                "label": (
                    pandas.Series(table["label"][order]).fillna("").to_numpy(object)
                    if "label" in read
                    else np.full(count, "", dtype=object)
                ),
            }
        )
        if several:
            frame["values"] = [
                np.frombuffer(b, dtype="<f4").astype(np.float32) if b is not None else np.array([v], np.float32)
                for b, v in zip(table["values_f32"][order], frame["value"])
            ]
        return frame

    def _curves(self, transform: str, output: str) -> Any:
        pandas = _pandas()
        rows = self._db.execute(
            "SELECT recording_id, count, start, step, times_f64, values_f32 FROM curves "
            "WHERE transform = ? AND output = ? ORDER BY recording_id",
            [transform, output],
        ).fetchall()
        ids, ns, times, values = [], [], [], []
        for recording, count, start, step, packed_times, packed_values in rows:
            n = np.arange(count, dtype=np.int64)
            ids.append(np.full(count, recording, dtype=np.int64))
            ns.append(n)
            # Without stored times a frame's time is start + n × step.
            times.append(np.frombuffer(packed_times, dtype="<f8") if packed_times is not None else start + n * step)
            values.append(np.frombuffer(packed_values, dtype="<f4"))
        join = (lambda parts, t: np.concatenate(parts) if parts else np.zeros(0, dtype=t))
        frame = pandas.DataFrame(
            {
                "recording": self._recording_column(join(ids, np.int64)),
                "n": join(ns, np.int64),
                "time": join(times, np.float64),
                "value": join(values, np.float32).astype(np.float32),
            }
        )
        return frame.sort_values(["recording", "n"], kind="stable").reset_index(drop=True)

    def summary(self, transform: Optional[str] = None, output: Optional[str] = None) -> Any:
        """The summary rows of the last run that made them, as --summary
        writes them, for one transform or output or all."""
        where, parameters = [], []
        if transform is not None:
            where.append("s.plugin = ?")
            parameters.append(transform)
        if output is not None:
            where.append("s.output = ?")
            parameters.append(output)
        return self._frame(
            f"SELECT {_RECORDING_NAME} AS recording, s.plugin, s.output, s.\"column\", s.start, s.\"end\", s.count, "
            "s.mean, s.weighted_mean, s.sd, s.min, s.median, s.max, s.below_minus120db, s.mode, s.sum, s.variance "
            "FROM summary s "
            "JOIN recordings r ON r.id = s.recording_id"
            + (" WHERE " + " AND ".join(where) if where else "")
            + " ORDER BY 1, s.rowid",
            parameters,
        )


def open_results(folder: FilePath) -> CorpusResults:
    """The corpus database of an output folder (or the database file)."""
    return CorpusResults(folder)
