#!/usr/bin/env python3
"""The layering checker itself: a wrong include in a small tree is reported, a right one is not."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layering.py")


def write(root, relative, text):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def run_checker(src_dir):
    return subprocess.run([sys.executable, CHECKER, src_dir], capture_output=True, text=True)


class LayeringChecker(unittest.TestCase):
    def tree(self, files):
        root = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", root]))
        for relative, text in files.items():
            write(root, relative, text)
        return root

    def test_allowed_includes_pass(self):
        root = self.tree({
            "platform/Registry.h": '#include <vector>\n#include "platform/Other.h"\n',
            "common/utils/A.cpp": '#include "common/settings/S.h"\n#include "platform/R.h"\n',
            "comms/C.cpp": '#include "common/x/L.h"\n#include "platform/P.h"\n',
            "screenshot/widgets/W.cpp": '#include "common/a/B.h"\n#include "platform/D.h"\n',
            "screenshot/M.cpp": '#include "screenshot/widgets/W.h"\n#include "comms/C.h"\n',
        })
        result = run_checker(root)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(result.stdout, "")

    def test_each_wrong_include_is_reported_with_its_place(self):
        cases = [
            ("platform/P.cpp", '#include "common/utils/X.h"\n', "platform may not include common"),
            ("common/utils/U.cpp", '\n#include "comms/Message.h"\n', "common may not include comms"),
            ("comms/C.cpp", '#include "screenshot/widgets/W.h"\n', "comms may not include widgets"),
            ("screenshot/widgets/W.cpp", '#include "comms/M.h"\n', "widgets may not include comms"),
            ("screenshot/widgets/V.cpp", '  #  include <screenshot/Manager.h>\n',
             "widgets may not include screenshot"),
            ("common/settings/S.h", '#include "screenshot/Manager.h"\n',
             "common may not include screenshot"),
        ]
        for relative, text, message in cases:
            with self.subTest(relative=relative):
                root = self.tree({relative: text, "platform/Fine.h": "#pragma once\n"})
                result = run_checker(root)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stdout)
                line = text.count("\n", 0, text.index("#")) + 1
                self.assertIn("%s:%d:" % (relative, line), result.stdout)

    def test_the_real_tree_has_no_wrong_include(self):
        src = os.path.join(os.path.dirname(CHECKER), "..", "..", "src")
        result = run_checker(src)
        self.assertEqual(result.returncode, 0, result.stdout)


if __name__ == "__main__":
    unittest.main()
