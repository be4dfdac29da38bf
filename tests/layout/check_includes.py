#!/usr/bin/env python3
"""Checks the layering of src/: every #include "folder/file.h" must name a folder the including
file's folder may use. Prints each breach as FILE:LINE and exits 1; exits 0 when there is none.

    check_includes.py SRC_DIR

A folder may include itself and the folders listed for it below. Includes without a folder are
allowed only for the moc files Qt generates ("name.moc").
"""

import pathlib
import re
import sys

# Who may include whom: each folder builds one target, and uses only what lies below it.
ALLOWED = {
    "base": set(),
    "directory": {"base"},
    "playback": {"base"},
    "session": {"base", "directory", "playback"},
    "widgets": {"base"},
    "web": {"base"},
    "desktop": {"base", "directory", "playback", "session", "widgets"},
    "window": {"base", "directory", "playback", "session", "widgets", "web", "desktop"},
    "app": {"base", "directory", "playback", "session", "widgets", "web", "desktop", "window"},
    "tools": {"base", "directory", "playback"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCES = {".h", ".hpp", ".cpp", ".cc"}


def breaches(src):
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCES or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in ALLOWED:
            yield f"{path}:1: folder src/{folder}/ has no include rule"
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            parts = target.split("/")
            if len(parts) == 1:
                if not target.endswith(".moc"):
                    yield f"{path}:{number}: \"{target}\" names no folder"
                continue
            used = parts[0]
            if used != folder and used not in ALLOWED[folder]:
                yield (f"{path}:{number}: src/{folder}/ may not include \"{target}\" "
                       f"(allowed: {', '.join(sorted(ALLOWED[folder] | {folder}))})")


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = list(breaches(pathlib.Path(sys.argv[1])))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) against the layering of src/", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
