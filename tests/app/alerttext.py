#!/usr/bin/python3
# Prints what a screen reader reads of the alert boxes one application shows over AT-SPI, a
# line an accessible: depth, role, name (tab-separated): alerttext.py APP_NAME [SECONDS]
# Waits up to SECONDS (30) for the application to show an alert with a label that has a name;
# exit code 1 when none came.
import sys
import time

import pyatspi


def walk(node, depth, out):
    if node is None or depth > 6 or len(out) > 200:
        return
    try:
        role = node.getRoleName()
        name = node.name or ""
        count = node.childCount
    except Exception:  # gone while read
        return
    out.append(f"{depth}\t{role}\t{name}".replace("\n", "\\n"))
    for i in range(min(count, 50)):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        walk(child, depth + 1, out)


def alerts(app_name):
    lines = []
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None or app.name != app_name:
            continue
        for j in range(app.childCount):
            top = app.getChildAtIndex(j)
            if top is not None and top.getRoleName() == "alert":
                walk(top, 0, lines)
    return lines


def main():
    app_name = sys.argv[1]
    deadline = time.monotonic() + (float(sys.argv[2]) if len(sys.argv) > 2 else 30.0)
    while time.monotonic() < deadline:
        try:
            lines = alerts(app_name)
        except Exception:  # the application not yet, or no longer, on the bus
            lines = []
        if any(line.split("\t")[1] == "label" and line.split("\t")[2] for line in lines):
            print("\n".join(lines))
            return 0
        time.sleep(0.2)
    return 1


if __name__ == "__main__":
    sys.exit(main())
