#!/usr/bin/env python3
"""Checks the project's #include lines between its top folders.

  python3 tools/check-includes.py [ROOT]      check the tree at ROOT (default: this checkout)
  python3 tools/check-includes.py --self-test check that the check finds what it must

The rules:
  - the top folders include each other one way: no circle (app -> ui -> session -> measure is
    fine, measure -> ui -> measure is not);
  - measure/ is the analysis core: it includes nothing of the dialog (ui/, session/, app/), of
    the window or graphics layers (platform/window/, platform/graphics/), and no Qt or GStreamer;
  - capture/ never includes the dialog (ui/, session/, app/).
Prints one line per broken rule, with a file and line that shows it, and exits 1; exits 0 when all
hold. tests/ and bench/ may include anything and are not checked.
"""
import os
import re
import sys
import tempfile

TOP_FOLDERS = ["app", "ui", "session", "measure", "capture", "count", "stations", "platform", "plots",
               "tools"]
SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')

# Folder -> (what it must not include: project prefixes, system-header prefixes).
FORBIDDEN = {
    "measure": (["ui/", "session/", "app/", "platform/window/", "platform/graphics/"],
                ["Q", "gst/", "glib"]),
    "capture": (["ui/", "session/", "app/"], []),
}


def includes_of(root):
    """Yields (folder, file, line number, quoted, included path) for every #include line."""
    for folder in TOP_FOLDERS:
        base = os.path.join(root, folder)
        for directory, _, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m:
                            yield folder, os.path.relpath(path, root), number, m.group(1) == '"', \
                                m.group(2)


def find_circle(edges):
    """A list of folders that include each other in a circle (first repeated at the end), or None."""
    state = {}  # folder -> 1 on the current path, 2 done
    path = []

    def visit(node):
        state[node] = 1
        path.append(node)
        for nxt in sorted(edges.get(node, {})):
            if state.get(nxt) == 1:
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        path.pop()
        state[node] = 2
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def check(root):
    """The broken rules of the tree at `root`, one text each."""
    problems = []
    edges = {}  # folder -> {folder: first (file, line) that includes it}
    for folder, path, number, quoted, included in includes_of(root):
        where = f"{path}:{number}"
        projectFolders, systemPrefixes = FORBIDDEN.get(folder, ([], []))
        if quoted:
            target = included.split("/", 1)[0]
            if target in TOP_FOLDERS and target != folder:
                edges.setdefault(folder, {}).setdefault(target, where)
            for prefix in projectFolders:
                if included.startswith(prefix):
                    problems.append(f"{where}: {folder}/ must not include {prefix} ({included})")
        else:
            for prefix in systemPrefixes:
                if included.startswith(prefix):
                    problems.append(f"{where}: {folder}/ must not include <{included}>")
    circle = find_circle(edges)
    if circle:
        steps = ", ".join(f"{a} -> {b} ({edges[a][b]})" for a, b in zip(circle, circle[1:]))
        problems.append("the folders include each other in a circle: " + steps)
    return problems


def self_test():
    """The check on small trees made for it: each must fail for its own reason, and a tree that
    keeps the rules must pass."""
    cases = [
        ("one way", {"ui/a.cpp": '#include "session/b.h"',
                     "session/b.h": '#include "measure/c.h"\n#include "platform/window/w.h"',
                     "measure/c.h": '#include "platform/capture/g.h"\n#include <vector>'}, None),
        ("circle", {"ui/a.cpp": '#include "count/b.h"',
                    "count/b.h": '#include "capture/c.h"',
                    "capture/c.h": '#include "platform/x.h"',
                    "platform/x.h": '#include "ui/a.h"'}, "circle"),
        ("measure with the window layer", {"measure/a.cpp": '#include "platform/window/wnd.h"'},
         "platform/window/"),
        ("measure with graphics", {"measure/a.h": '  #  include "platform/graphics/gdiplus.h"'},
         "platform/graphics/"),
        ("measure with Qt", {"measure/a.cpp": "#include <QImage>"}, "<QImage>"),
        ("capture with the dialog", {"capture/a.cpp": '#include "ui/quorvel_dlg.h"'}, "ui/"),
    ]
    failed = 0
    for name, files, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text + "\n")
            problems = check(root)
        ok = (not problems) if expected is None else any(expected in p for p in problems)
        if not ok:
            failed += 1
            print(f"self-test '{name}': expected {expected or 'no problem'}, got {problems}")
    return failed == 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return 0 if self_test() else 1
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    problems = check(root)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
