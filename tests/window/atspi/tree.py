#!/usr/bin/python3
# Prints what a screen reader reads of one application over AT-SPI, a line an accessible:
# depth, role, name, description (tab-separated): atspi_tree.py APP_NAME [SECONDS]
# Waits up to SECONDS (10) for the application and for its tree to hold a "document web" with
# children, as a page's tree comes some time after the window.
import sys
import time

import pyatspi


def walk(node, depth, out, seen):
    if node is None or depth > 40 or len(out) > 4000:
        return
    key = hash(node)
    if key in seen:
        return
    seen.add(key)
    try:
        role = node.getRoleName()
        name = node.name or ""
        description = node.description or ""
        count = node.childCount
    except Exception:  # gone while read
        return
    out.append(f"{depth}\t{role}\t{name}\t{description}".replace("\n", "\\n"))
    for i in range(min(count, 500)):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        walk(child, depth + 1, out, seen)


def page_has_children(lines):
    """Whether a "document web" line is followed by a line one level deeper."""
    for at, line in enumerate(lines[:-1]):
        if "\tdocument web\t" in line:
            depth = int(line.split("\t")[0])
            return int(lines[at + 1].split("\t")[0]) > depth
    return False


def main():
    app_name = sys.argv[1]
    deadline = time.monotonic() + (float(sys.argv[2]) if len(sys.argv) > 2 else 10.0)
    lines = []
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == app_name:
                lines = []
                walk(app, 0, lines, set())
        if page_has_children(lines):
            break
        time.sleep(0.5)
    print("\n".join(lines))
    return 0 if lines else 1


if __name__ == "__main__":
    sys.exit(main())
