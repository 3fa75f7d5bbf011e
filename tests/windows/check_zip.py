#!/usr/bin/env python3
"""Checks the zip for Windows users: zundr.exe as built, the README and
the licence as text, the example tunes, every text with CR LF alone.

    check_zip.py ZIP EXE SOURCE_DIR
"""
import os
import sys
import zipfile


def main(zip_path, exe_path, source):
    failures = []
    tunes = sorted("examples/" + name for name in os.listdir(os.path.join(source, "examples")) if name.endswith(".txt"))
    expected = sorted(["zundr.exe", "README.txt", "LICENSE.txt"] + tunes)
    with zipfile.ZipFile(zip_path) as archive:
        names = sorted(n for n in archive.namelist() if not n.endswith("/"))
        if names != expected:
            failures.append(f"the zip holds {names}, not {expected}")
        with open(exe_path, "rb") as exe:
            if "zundr.exe" in names and archive.read("zundr.exe") != exe.read():
                failures.append("zundr.exe in the zip is not the one built")
        for name in names:
            if name == "zundr.exe":
                continue
            text = archive.read(name)
            if text.replace(b"\r\n", b"").count(b"\n") or text.replace(b"\r\n", b"").count(b"\r"):
                failures.append(f"{name} has line ends other than CR LF")
            original = {"README.txt": "README.md", "LICENSE.txt": "LICENSE"}.get(name, name)
            with open(os.path.join(source, original), "rb") as f:
                if text.replace(b"\r\n", b"\n") != f.read().replace(b"\r\n", b"\n"):
                    failures.append(f"{name} is not {original} as text")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
