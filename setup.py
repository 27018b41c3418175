# SPDX-License-Identifier: GPL-2.0-or-later
"""Builds the compiled parts of the Python package with the project's CMake
build, so that `pip install .` needs no other step.

The package folder then holds, besides the Python files, the module's
type stub and the py.typed marker:
    _orvanta.*.so                          the module
    lib/vamp/orvanta-plugins.so (.cat .n3)  the plugin library
    lib/vamp/orvanta-tracks.so (.cat .n3)   the project's own plugins beside it
    share/orvanta-extract/presets/*.json   the presets
laid out as under an install prefix, which is where the module looks for
them beside itself: an installed package needs no VAMP_PATH.

ORVANTA_CMAKE_BUILD_DIR names a build folder to use (an existing one is
only brought up to date); CMAKE_ARGS adds options to its configuration.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"project\(orvanta-plugins VERSION ([0-9.]+)", text)
    if not match:
        sys.exit("setup.py: no project version in CMakeLists.txt")
    return match.group(1)


class CMakeBuild(build_ext):
    """Runs CMake for the module and the plugin library, then copies them
    and the presets into the package being built."""

    def build_extension(self, ext):
        build = Path(os.environ.get("ORVANTA_CMAKE_BUILD_DIR") or Path(self.build_temp).resolve() / "cmake")
        if not (build / "CMakeCache.txt").exists():
            configure = ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                         "-DORVANTA_BUILD_TESTS=OFF", "-DORVANTA_BUILD_BENCH=OFF",
                         f"-DPython3_EXECUTABLE={sys.executable}"]
            configure += shlex.split(os.environ.get("CMAKE_ARGS", ""))
            subprocess.run(configure, check=True)
        jobs = str(self.parallel or os.cpu_count() or 2)
        subprocess.run(["cmake", "--build", str(build), "-j", jobs, "--target", "_orvanta", "orvanta-plugins",
                        "orvanta-tracks"],
                       check=True)

        module = self.built_module(build)
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(module, target)
        package = target.parent
        self.copy_into(package / "lib" / "vamp",
                       [build / "orvanta-plugins.so", ROOT / "rdf" / "orvanta-plugins.cat",
                        ROOT / "rdf" / "orvanta-plugins.n3",
                        build / "orvanta-tracks.so", ROOT / "rdf" / "orvanta-tracks.cat",
                        ROOT / "rdf" / "orvanta-tracks.n3"])
        self.copy_into(package / "share" / "orvanta-extract" / "presets",
                       sorted((ROOT / "extractor" / "presets").glob("*.json")))

    @staticmethod
    def built_module(build):
        found = sorted((build / "python" / "orvanta").glob("_orvanta*.so"))
        if len(found) != 1:
            sys.exit(f"setup.py: expected one built module in {build / 'python' / 'orvanta'}, found {len(found)}")
        return found[0]

    @staticmethod
    def copy_into(folder, files):
        folder.mkdir(parents=True, exist_ok=True)
        for file in files:
            shutil.copy2(file, folder / Path(file).name)


setup(
    version=project_version(),
    ext_modules=[Extension("orvanta._orvanta", sources=[])],
    # The compiled module's types, and the marker that the package has them.
    package_data={"orvanta": ["_orvanta.pyi", "py.typed"]},
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
