#!/usr/bin/env python3
"""Fails when the page's JavaScript and platform/pc_codes.h disagree.

Every `const kName = N;` in web/*.js whose name is one of the header's
codes must have the header's value, and the imports of web/core_run.js
give no code as a bare number. Prints each disagreement and exits with 1; exits with 0
when there is none.

    tools/check_pc_codes.py [SOURCE_DIR]
"""
import glob
import os
import re
import sys

CPP = re.compile(r"^inline constexpr \w+ (k\w+) = (\d+);", re.M)
JS = re.compile(r"^const (k[A-Z]\w*) = (\d+);", re.M)
BARE = re.compile(r"return [1-9]\d*;|\? 0 : [1-9]\d*\)")


def codes_of(text, pattern):
    return {name: int(value) for name, value in pattern.findall(text)}


def disagreements(top):
    with open(os.path.join(top, "platform", "pc_codes.h"), encoding="utf-8") as f:
        named = codes_of(f.read(), CPP)
    found = []
    for path in sorted(glob.glob(os.path.join(top, "web", "*.js"))):
        shown = os.path.relpath(path, top)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for name, value in codes_of(text, JS).items():
            if name in named and named[name] != value:
                found.append(f"{shown}: {name} is {value}, platform/pc_codes.h says {named[name]}")
        if shown == os.path.join("web", "core_run.js"):
            for bare in BARE.findall(text):
                found.append(f"{shown}: a bare error code: {bare}")
    return found


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    found = disagreements(top)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
