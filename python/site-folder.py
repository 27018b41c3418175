# SPDX-License-Identifier: GPL-2.0-or-later
"""The folder that this interpreter searches for packages installed under
a prefix, by its own installation schemes: the user site for the user's
base (~/.local), Debian's scheme for /usr, Debian's local scheme for
/usr/local, the plain scheme elsewhere.

    python3 site-folder.py PREFIX [FOLDER]
        prints the folder (FOLDER when given), then "searched" or "not
        searched" by this interpreter
"""

import os
import site
import sys
import sysconfig


def real(path):
    return os.path.normcase(os.path.realpath(path))


def under(path, prefix):
    return os.path.commonpath([real(path), real(prefix)]) == real(prefix)


def searched_folders():
    folders = list(site.getsitepackages())
    if site.ENABLE_USER_SITE is not False:
        folders.append(site.getusersitepackages())
    return {real(f) for f in folders}


def scheme_folder(scheme, base):
    names = {"base": base, "platbase": base, "installed_base": base, "installed_platbase": base, "userbase": base}
    return sysconfig.get_path("platlib", scheme, vars=names)


def candidates(prefix):
    schemes = sysconfig.get_scheme_names()
    if real(prefix) == real(site.getuserbase()):
        yield site.getusersitepackages()
    if "deb_system" in schemes:
        yield scheme_folder("deb_system", prefix)
    # Debian's default scheme maps an install for /usr into /usr/local.
    default = sysconfig.get_default_scheme()
    yield scheme_folder(default, prefix)
    yield scheme_folder(default, sys.base_prefix)
    yield scheme_folder("posix_prefix", prefix)


def main(prefix, chosen=None):
    searched = searched_folders()
    if chosen:
        return chosen, real(chosen) in searched
    for folder in candidates(prefix):
        if under(folder, prefix) and real(folder) in searched:
            return folder, True
    return scheme_folder("posix_prefix", prefix), False


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: site-folder.py PREFIX [FOLDER]")
    folder, found = main(os.path.abspath(sys.argv[1]), sys.argv[2] if len(sys.argv) == 3 else None)
    print(folder)
    print("searched" if found else "not searched")
