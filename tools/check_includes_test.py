#!/usr/bin/env python3
"""The include check against small trees whose circles are known."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_includes.py")


def run_on(files):
    with tempfile.TemporaryDirectory() as top:
        for path, includes in files.items():
            os.makedirs(os.path.join(top, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(top, path), "w") as f:
                f.writelines('#include "%s"\n' % h for h in includes)
        done = subprocess.run([sys.executable, CHECK, top], capture_output=True, text=True)
        return done.returncode, done.stderr


class CheckIncludesTest(unittest.TestCase):
    def test_trees(self):
        cases = [
            # (what, files, exit code, circle reported)
            ("a chain", {"app/a.cc": ["app/b.h"], "app/b.cc": ["util/c.h"], "util/c.h": []}, 0, ""),
            ("a source and its header are one piece", {"app/a.cc": ["app/a.h"], "app/a.h": []}, 0, ""),
            ("through the sources", {"app/a.cc": ["app/b.h"], "app/b.cc": ["app/a.h"], "app/a.h": [], "app/b.h": []},
             1, "app/a -> app/b -> app/a"),
            ("across folders", {"app/a.cc": ["platform/p.h"], "platform/p.cc": ["util/u.h"], "util/u.cc": ["app/a.h"]},
             1, "app/a -> platform/p -> util/u -> app/a"),
            ("tests stand on top", {"util/u_test.cc": ["app/a.h"], "app/a.cc": ["util/u.h"]}, 0, ""),
            ("system and other folders are not followed", {"app/a.cc": ["tests/t.h", "gtest/gtest.h"]}, 0, ""),
        ]
        for what, files, code, circle in cases:
            with self.subTest(what):
                got_code, report = run_on(files)
                self.assertEqual(got_code, code, report)
                self.assertIn(circle, report)


if __name__ == "__main__":
    unittest.main()
