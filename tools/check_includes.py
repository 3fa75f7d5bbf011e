#!/usr/bin/env python3
"""Fails when the includes of app/, util/ and platform/ go round in a circle.

A piece is a header with its source (foo.h and foo.cc): foo.cc including
bar.h makes foo depend on bar. Tests (foo_test.cc) stand on top of what
they test and are left out. Prints each circle found, as the chain of
pieces that closes it, and exits with 1; exits with 0 when there is none.

    tools/check_includes.py [SOURCE_DIR]
"""
import os
import re
import sys

ROOTS = ("app", "util", "platform")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def piece_of(path):
    base, _ = os.path.splitext(path)
    return base


def graph(top):
    edges = {}
    for root in ROOTS:
        for folder, _, files in os.walk(os.path.join(top, root)):
            for name in files:
                if not name.endswith((".h", ".cc")) or name.endswith("_test.cc"):
                    continue
                path = os.path.relpath(os.path.join(folder, name), top)
                with open(os.path.join(top, path), encoding="utf-8", errors="replace") as f:
                    included = INCLUDE.findall(f.read())
                piece = piece_of(path)
                targets = edges.setdefault(piece, set())
                for header in included:
                    if header.startswith(ROOTS) and piece_of(header) != piece:
                        targets.add(piece_of(header))
    return edges


def circles(edges):
    """Each circle once, from a depth-first walk: an edge back to a piece
    still on the walk's path closes one."""
    found = []
    state = {}  # piece -> "open" while on the path, "done" after
    path = []

    def walk(piece):
        state[piece] = "open"
        path.append(piece)
        for target in sorted(edges.get(piece, ())):
            if state.get(target) == "open":
                found.append(path[path.index(target):] + [target])
            elif target not in state:
                walk(target)
        path.pop()
        state[piece] = "done"

    for piece in sorted(edges):
        if piece not in state:
            walk(piece)
    return found


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    found = circles(graph(top))
    for circle in found:
        print("include circle: " + " -> ".join(circle), file=sys.stderr)
    if found:
        return 1
    print("includes: no circle among %s" % ", ".join(r + "/" for r in ROOTS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
