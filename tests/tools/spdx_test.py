#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""tools/add-spdx and tools/check-spdx on files of each kind in a scratch
folder: where the licence line goes, what stays first, that it is never
doubled, and that the check fails on a file without it."""

import os
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
C = "// SPDX-License-Identifier: GPL-3.0-or-later\n"
HASH = "# SPDX-License-Identifier: GPL-3.0-or-later\n"
MAN = '.\\" SPDX-License-Identifier: GPL-3.0-or-later\n'

# name, before, after add-spdx
CASES = [
    ("a.cpp", "// What a.cpp is for.\nint a;\n", C + "// What a.cpp is for.\nint a;\n"),
    ("b.h", "", C),
    ("c.h", "#pragma once", C + "#pragma once"),
    ("run", "#!/usr/bin/env bash\necho hi\n", "#!/usr/bin/env bash\n" + HASH + "echo hi\n"),
    ("only-shebang", "#!/bin/sh", "#!/bin/sh\n" + HASH),
    ("d.py", "#!/usr/bin/env python3\n# -*- coding: utf-8 -*-\nx = 1\n",
     "#!/usr/bin/env python3\n# -*- coding: utf-8 -*-\n" + HASH + "x = 1\n"),
    ("CMakeLists.txt", "project(x)\n", HASH + "project(x)\n"),
    ("Makefile", "all:\n\ttrue\n", HASH + "all:\n\ttrue\n"),
    ("e.1", ".TH E 1\n", MAN + ".TH E 1\n"),
    ("f.1", "'\\\" t\n.TH F 1\n", "'\\\" t\n" + MAN + ".TH F 1\n"),
    ("g.cpp", "int g;\r\n", C.replace("\n", "\r\n") + "int g;\r\n"),
    # already right: untouched; out of place or doubled: once, first
    ("h.cpp", C + "int h;\n", C + "int h;\n"),
    ("i.sh", "#!/bin/sh\n# i\n" + HASH + "true\n", "#!/bin/sh\n" + HASH + "# i\ntrue\n"),
    ("j.h", C + C + "int j;\n", C + "int j;\n"),
    ("k.sh", HASH + "#!/bin/sh\ntrue\n", "#!/bin/sh\n" + HASH + "true\n"),
    # kinds without a comment form for it: untouched
    ("notes.md", "# Notes\n", "# Notes\n"),
    ("data.txt", "1 2 3\n", "1 2 3\n"),
]


def run(tool, *args):
    return subprocess.run([sys.executable, os.path.join(TOOLS, "check-spdx")] +
                          (["--add"] if tool == "add" else []) + list(args),
                          capture_output=True, text=True)


class SpdxTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.paths = {}
        for name, before, _ in CASES:
            path = os.path.join(self.dir.name, name)
            with open(path, "w", newline="") as f:
                f.write(before)
            self.paths[name] = path
        self.binary = os.path.join(self.dir.name, "bank.h")
        with open(self.binary, "wb") as f:
            f.write(b"\xf0\x43\x00\x04\x20\x00\xf7")
        self.all = list(self.paths.values()) + [self.binary]

    def tearDown(self):
        self.dir.cleanup()

    def content(self, name):
        with open(self.paths[name], newline="") as f:
            return f.read()

    def test_the_line_goes_first_after_what_must_stay_first_and_only_once(self):
        self.assertEqual(run("add", *self.all).returncode, 0)
        for name, _, after in CASES:
            with self.subTest(name):
                self.assertEqual(self.content(name), after)
        with open(self.binary, "rb") as f:
            self.assertEqual(f.read(), b"\xf0\x43\x00\x04\x20\x00\xf7")

    def test_adding_twice_changes_nothing_more(self):
        run("add", *self.all)
        first = {name: self.content(name) for name in self.paths}
        again = run("add", *self.all)
        self.assertEqual(again.stdout, "")
        self.assertEqual({name: self.content(name) for name in self.paths}, first)

    def test_the_check_names_each_file_without_it_and_passes_once_added(self):
        before = run("check", *self.all)
        self.assertEqual(before.returncode, 1)
        wrong = {name for name, b, a in CASES if b != a}
        named = {os.path.basename(line.split(":")[0]) for line in before.stderr.splitlines()}
        self.assertEqual(named, wrong)
        run("add", *self.all)
        after = run("check", *self.all)
        self.assertEqual((after.returncode, after.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main()
