# SPDX-License-Identifier: GPL-2.0-or-later
"""The package's types: the stub of the compiled module declares exactly
what the module binds, with the same parameters; the package type-checks
with every function annotated; and a user's script is checked against it,
its mistakes found."""

import ast
import os
import re
import subprocess
import sys

import pytest

import orvanta
from orvanta import _orvanta

from abilities import require_module

PACKAGE = os.path.dirname(orvanta.__file__)
STUB = os.path.join(PACKAGE, "_orvanta.pyi")


def _stub():
    with open(STUB, encoding="utf-8") as f:
        return ast.parse(f.read())


def _public(names):
    return {n for n in names if not n.startswith("_") or n in ("__version__", "__init__")}


def _declared(body):
    """Name to the declaration of each function, class and variable."""
    found = {}
    for node in body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            found[node.name] = node
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            found[node.target.id] = node
    return found


def _stub_parameters(function):
    """(name, has a default) of each parameter but self."""
    arguments = function.args.args
    defaults = [False] * (len(arguments) - len(function.args.defaults)) + [True] * len(function.args.defaults)
    return [(a.arg, d) for a, d in zip(arguments, defaults) if a.arg != "self"]


def _bound_parameters(bound):
    """(name, has a default) of each parameter but self, from the signature
    that pybind11 writes as the first line of the docstring."""
    signature = bound.__doc__.splitlines()[0]
    inside = signature[signature.index("(") + 1:signature.rindex(") ->")]
    parameters, depth, start = [], 0, 0
    for i, c in enumerate(inside + ","):
        depth += c in "[(" and 1 or c in "])" and -1 or 0
        if c == "," and depth == 0:
            if inside[start:i].strip():
                parameters.append(inside[start:i].strip())
            start = i + 1
    named = [(p.split(":")[0].strip(), "=" in p) for p in parameters]
    return [(n, d) for n, d in named if n != "self"]


def test_the_stub_and_py_typed_are_in_the_built_package():
    assert os.path.isfile(os.path.join(PACKAGE, "py.typed"))
    assert os.path.isfile(STUB)


def test_the_stub_declares_exactly_the_module_s_names():
    declared = _declared(_stub().body)
    assert _public(declared) == _public(dir(_orvanta))
    for name, node in declared.items():
        if isinstance(node, ast.FunctionDef) and not name.startswith("_"):
            assert _stub_parameters(node) == _bound_parameters(getattr(_orvanta, name)), name


def test_the_stub_declares_exactly_each_class_s_members():
    declared = _declared(_stub().body)
    classes = {n: c for n, c in declared.items() if isinstance(c, ast.ClassDef)}
    assert set(classes) == {n for n in dir(_orvanta) if isinstance(getattr(_orvanta, n), type)}
    for name, node in classes.items():
        bound = getattr(_orvanta, name)
        members = _declared(node.body)
        assert _public(members) == _public(vars(bound)), name
        for member, function in members.items():
            if isinstance(function, ast.AnnAssign):
                # A class attribute, such as an enumeration's value, of the type it is declared with.
                declared_type = getattr(_orvanta, ast.unparse(function.annotation))
                assert isinstance(vars(bound)[member], declared_type), f"{name}.{member}"
                continue
            is_property = any(isinstance(d, ast.Name) and d.id == "property" for d in function.decorator_list)
            assert is_property == isinstance(vars(bound)[member], property), f"{name}.{member}"
            if not is_property:
                assert _stub_parameters(function) == _bound_parameters(vars(bound)[member]), f"{name}.{member}"


@pytest.fixture(scope="module")
def mypy_cache(tmp_path_factory):
    """One cache for the module's runs: checking numpy's stubs takes most of a run."""
    return tmp_path_factory.mktemp("mypy-cache")


def _mypy(cache, *args):
    require_module("mypy", "mypy")
    return subprocess.run([sys.executable, "-m", "mypy", "--cache-dir", str(cache),
                           "--no-error-summary", "--hide-error-context", *args],
                          capture_output=True, text=True, env={**os.environ, "MYPYPATH": os.path.dirname(PACKAGE)})


def test_the_package_type_checks_with_every_function_annotated(mypy_cache):
    run = _mypy(mypy_cache, "--disallow-untyped-defs", "--disallow-incomplete-defs", "--ignore-missing-imports",
                "-p", "orvanta")
    assert run.returncode == 0, run.stdout + run.stderr


USER_SCRIPT = """
import numpy as np
import orvanta
from orvanta.distributed import extract as on_cluster

features = orvanta.run(np.zeros(4410, np.float32), 44100, "ovpowercurve", parameters={"smoothingfactor": 0.5})
first_times = features["smoothpower"].times[:1].tolist()
audio, rate = orvanta.read("take.wav")
hertz: int = rate
reports = orvanta.extract(["corpus/"], ["onsets", {"plugin": "ovpowercurve"}], "out", formats=["csv"], jobs=4,
                          shard=(0, 2))
status: str = reports[0].status
seconds: float = reports[0]["audio_seconds"]
keys = list(reports[0].keys())
described = [str(p) for p in orvanta.plugins() if p.version > 1]
cluster_reports = on_cluster("corpus/", "onsets", workers=2, timeout=10.5)
as_other_hosts = orvanta.extract(["http://host/take.wav"], "onsets", formats="csv", csv_one_file="rows.csv",
                                 csv_separator=";", csv_digits=6, csv_sample_timing=True, csv_end_times=True,
                                 csv_fill_ends=True, lab_values=True, csv_grids=True, linear_axis=True,
                                 url_cache="cache", url_cache_size="500M", normalise=True, minversion=2)
summary_alone = on_cluster("corpus/", "onsets", summary="s.csv", summary_only=True, url_cache_size=1 << 30)
"""

# Each mistake, and what mypy says of it.
MISTAKES = [
    ('orvanta.extract("in", "onsets", jobs="4")', 'Argument "jobs" to "extract" has incompatible type "str"'),
    ('orvanta.extract("in", "onsets", shard=[0, 2])', 'Argument "shard" to "extract" has incompatible type'),
    ('n: int = orvanta.extract("in", "onsets")[0].status', 'Incompatible types in assignment'),
    ('orvanta.extract("in", "onsets")[0].state', '"Report" has no attribute "state"'),
    ('orvanta.run(np.zeros(4), 44100, "ovpowercurve")["x"].value', '"Features" has no attribute "value"'),
    ('orvanta.plugins()[0].outputs[0].bins', '"Output" has no attribute "bins"'),
    ('orvanta._orvanta.Run(["in"], "extract").execute(1)', 'Too many arguments for "execute" of "Run"'),
    ('on_cluster("in", "onsets", workers="2")', 'Argument "workers" to "extract" has incompatible type "str"'),
    ('orvanta.extract("in", "onsets", csv_digits="6")', 'Argument "csv_digits" to "extract" has incompatible type'),
    ('on_cluster("in", "onsets", url_cache_size=1.5)', 'Argument "url_cache_size" to "extract" has incompatible'),
    ('orvanta.extract("in", "onsets", "out", None, None, False, None, None, False, "refuse", False, True)',
     'Too many positional arguments for "extract"'),
    ('orvanta.extract("in", "onsets", csv_stdout=True)', 'Unexpected keyword argument "csv_stdout" for "extract"'),
]


def test_a_user_s_script_type_checks_and_its_mistakes_are_found(tmp_path, mypy_cache):
    script = tmp_path / "user.py"
    script.write_text(USER_SCRIPT)
    run = _mypy(mypy_cache, "--strict", str(script))
    assert run.returncode == 0, run.stdout + run.stderr
    wrong = tmp_path / "wrong.py"
    wrong.write_text("import numpy as np\nimport orvanta\nfrom orvanta.distributed import extract as on_cluster\n"
                     + "".join(m + "\n" for m, _ in MISTAKES))
    run = _mypy(mypy_cache, str(wrong))
    lines = [line for line in run.stdout.splitlines() if ": error: " in line]
    errors = {int(re.match(r".*?:(\d+): error", line).group(1)): line for line in lines}
    for number, (mistake, said) in enumerate(MISTAKES, start=4):
        assert number in errors, f"mypy found nothing wrong with {mistake}:\n{run.stdout}"
        assert said in errors[number], errors[number]
    assert len(errors) == len(MISTAKES), run.stdout
