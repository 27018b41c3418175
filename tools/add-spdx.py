#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Puts the licence's SPDX line at the top of every source file that git
tracks and that has none, in the comment form of its language (after a
"#!" line). Files with changes not yet committed are left alone and
listed, so that a later run can add theirs; data files (JSON, test data,
the category file, the Debian changelog and copyright) cannot hold a
comment and are not touched.

    tools/add-spdx.py            adds the lines, lists what it skipped
    tools/add-spdx.py --check    lists the source files without the line (exit 1 if any)
"""

import os
import subprocess
import sys

LINE = "SPDX-License-Identifier: GPL-2.0-or-later"

# Comment forms by file name ending; the first match wins.
FORMS = [
    ((".cpp", ".h"), "// {}"),
    ((".map",), "/* {} */"),
    ((".py", ".sh", ".cmake", "CMakeLists.txt", ".n3", ".supp", ".h2m", ".install", ".docs",
      ".clang-format", ".editorconfig", ".gitignore", "debian/rules", "debian/control", ".ci/run",
      "completion/orvanta-extract", "python/orvanta-dask", "python/orvanta-evaluate"), "# {}"),
]


def comment_form(path):
    for endings, form in FORMS:
        if path.endswith(endings):
            return form
    return None


def git(*args):
    return subprocess.run(["git", *args], check=True, capture_output=True, text=True).stdout


def changed_files():
    """Files with changes not committed, new files among them."""
    changed = set()
    for entry in git("status", "--porcelain", "--untracked-files=all").splitlines():
        path = entry[3:]
        changed.add(path.split(" -> ")[-1])
    return changed


def has_line(text):
    return LINE in "\n".join(text.splitlines()[:3])


def with_line(text, form):
    comment = form.format(LINE) + "\n"
    if text.startswith("#!"):
        first, _, rest = text.partition("\n")
        return first + "\n" + comment + rest
    return comment + text


def main(check):
    changed = changed_files()
    missing, skipped, added = [], [], []
    for path in sorted(set(git("ls-files").splitlines()) | changed):
        form = comment_form(path)
        if form is None or not os.path.isfile(path):
            continue
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if has_line(text):
            continue
        if check:
            missing.append(path)
        elif path in changed:
            skipped.append(path)
        else:
            mode = os.stat(path).st_mode
            with open(path, "w", encoding="utf-8") as f:
                f.write(with_line(text, form))
            os.chmod(path, mode)
            added.append(path)
    if check:
        for path in missing:
            print(path)
        return 1 if missing else 0
    print(f"added the SPDX line to {len(added)} files")
    if skipped:
        print(f"skipped {len(skipped)} files with uncommitted changes (run again once they are committed):")
        for path in skipped:
            print(f"  {path}")
    return 0


if __name__ == "__main__":
    os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    sys.exit(main("--check" in sys.argv[1:]))
