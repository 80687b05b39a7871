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
            "platform/registry/Registry.h":
                '#include <vector>\n#include "platform/process/FileDescriptor.h"\n',
            "platform/grab/G.cpp": '#include "platform/x11/XcbDisplay.h"\n',
            "common/utils/A.cpp":
                '#include "common/settings/S.h"\n#include "platform/registry/R.h"\n',
            "comms/C.cpp": '#include "common/x/L.h"\n#include "platform/process/P.h"\n',
            "screenshot/widgets/W.cpp":
                '#include "common/a/B.h"\n#include "platform/x11/SystemDesktop.h"\n',
            "screenshot/widgets/toolbars/T.cpp": '#include "screenshot/widgets/W.h"\n',
            "screenshot/editor/E.cpp":
                '#include "screenshot/image/P.h"\n#include "screenshot/widgets/toolbars/T.h"\n',
            "screenshot/app/M.cpp":
                '#include "screenshot/overlay/Manager.h"\n#include "comms/C.h"\n',
            "screenshot/launcher/main.cpp": '#include "platform/grab/RootGrabHelper.h"\n',
        })
        result = run_checker(root)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(result.stdout, "")

    def test_each_wrong_include_is_reported_with_its_place(self):
        cases = [
            ("platform/process/P.cpp", '#include "common/utils/X.h"\n',
             "platform/process may not include common"),
            ("platform/registry/R.cpp", '#include "platform/x11/XcbDisplay.h"\n',
             "platform/registry may not include platform/x11"),
            ("platform/crash/S.cpp", '\n#include "platform/grab/RootPixels.h"\n',
             "platform/crash may not include platform/grab"),
            ("common/utils/U.cpp", '\n#include "comms/Message.h"\n', "common may not include comms"),
            ("common/utils/V.cpp", '#include "platform/grab/RootPixels.h"\n',
             "common may not include platform/grab"),
            ("comms/C.cpp", '#include "screenshot/widgets/W.h"\n',
             "comms may not include screenshot/widgets"),
            ("screenshot/widgets/W.cpp", '#include "comms/M.h"\n',
             "screenshot/widgets may not include comms"),
            ("screenshot/widgets/X.cpp", '#include "platform/x11/XcbWindowTree.h"\n',
             "screenshot/widgets may not include platform/x11"),
            ("screenshot/widgets/V.cpp", '  #  include <screenshot/overlay/Manager.h>\n',
             "screenshot/widgets may not include screenshot/overlay"),
            ("screenshot/widgets/annotations/A.cpp", '#include "screenshot/widgets/toolbars/T.h"\n',
             "screenshot/widgets/annotations may not include screenshot/widgets/toolbars"),
            ("screenshot/image/P.cpp", '#include "screenshot/editor/E.h"\n',
             "screenshot/image may not include screenshot/editor"),
            ("screenshot/editor/E.cpp", '#include "screenshot/overlay/Manager.h"\n',
             "screenshot/editor may not include screenshot/overlay"),
            ("screenshot/overlay/O.cpp", '#include "screenshot/app/msg_thd.h"\n',
             "screenshot/overlay may not include screenshot/app"),
            ("screenshot/launcher/main.cpp", '#include "platform/crash/Symbolizer.h"\n',
             "screenshot/launcher may not include platform/crash"),
            ("common/settings/S.h", '#include "screenshot/overlay/Manager.h"\n',
             "common may not include screenshot/overlay"),
            ("common/settings/T.h", '#include "platform/Flat.h"\n', "common may not include platform"),
        ]
        for relative, text, message in cases:
            with self.subTest(relative=relative):
                root = self.tree({relative: text, "platform/process/Fine.h": "#pragma once\n"})
                result = run_checker(root)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stdout)
                line = text.count("\n", 0, text.index("#")) + 1
                self.assertIn("%s:%d:" % (relative, line), result.stdout)

    def test_a_source_outside_every_room_is_reported(self):
        for relative in ("platform/Loose.cpp", "screenshot/Loose.h"):
            with self.subTest(relative=relative):
                root = self.tree({relative: "#pragma once\n"})
                result = run_checker(root)
                self.assertEqual(result.returncode, 1)
                self.assertIn("%s: lies in no room" % relative, result.stdout)

    def test_the_real_tree_has_no_wrong_include(self):
        src = os.path.join(os.path.dirname(CHECKER), "..", "..", "src")
        result = run_checker(src)
        self.assertEqual(result.returncode, 0, result.stdout)


if __name__ == "__main__":
    unittest.main()
