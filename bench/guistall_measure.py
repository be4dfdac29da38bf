"""Runs the fault tests that log GUI-thread stand-stills and prints the figures; run by
guistall_bench.sh.

    python3 bench/guistall_measure.py RUNS RUNTEST TESTS_DIR [listfaults|streamfaults]
"""
import re
import statistics
import subprocess
import sys

AIM_MS = 100

# Each run of a test row logs one line of figures (QtTest's QINFO lines).
LISTFAULTS = re.compile(
    r"QINFO\s*:\s*TestListFaults::textsAtABoundedCost\((?P<row>.*)\) .*longest GUI stall "
    r"(?P<box>\d+) ms in the box, (?P<running>\d+) ms running \((?P<start>\d+) ms at start\)")
STREAMFAULTS = re.compile(
    r"QINFO\s*:\s*TestStreamFaults::(?P<test>\w+)(?:\((?P<row>.*)\))? longest stand-still of "
    r"the event loop: (?P<ms>\d+) ms")


def run(runtest, test, args):
    done = subprocess.run([runtest, test] + args, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, errors="replace")
    if done.returncode != 0:
        failed = [l for l in done.stdout.splitlines() if l.startswith("FAIL!")]
        print(f"  ({test.rsplit('/', 1)[-1]} ended with {done.returncode}: "
              f"{'; '.join(failed[:3]) or 'no FAIL line'})", flush=True)
    return done.stdout


def report(title, figures):
    """figures: row -> stand-stills of the runs; a row ending in "start" is the start's, given
    for comparison: the aim is for the running program."""
    print(f"\n{title} (ms; aim {AIM_MS} ms)")
    width = max([len(k) for k in figures] + [10])
    print(f"  {'row':<{width}}  median   worst")
    for key, values in figures.items():
        worst = max(values)
        if key.endswith(": start"):
            mark = "  (for comparison)"
        else:
            mark = "  over the aim" if worst > AIM_MS else ""
        print(f"  {key:<{width}}  {statistics.median(values):6.0f}  {worst:6d}{mark}")


def main():
    runs, runtest, tests = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    only = sys.argv[4] if len(sys.argv) > 4 else ""
    if only in ("", "listfaults"):
        figures = {}
        for n in range(runs):
            print(f"tst_listfaults textsAtABoundedCost, run {n + 1} of {runs}", flush=True)
            for m in LISTFAULTS.finditer(run(runtest, f"{tests}/tst_listfaults",
                                             ["textsAtABoundedCost"])):
                for part in ("box", "running", "start"):
                    figures.setdefault(f"{m['row']}: {part}", []).append(int(m[part]))
        report("The program's GUI thread with a list's texts", figures)
    if only in ("", "streamfaults"):
        figures = {}
        for n in range(runs):
            print(f"tst_streamfaults, run {n + 1} of {runs}", flush=True)
            for m in STREAMFAULTS.finditer(run(runtest, f"{tests}/tst_streamfaults", [])):
                key = m["test"] + (f"({m['row']})" if m["row"] else "")
                figures.setdefault(key, []).append(int(m["ms"]))
        report("The media engine's event loop in stream faults", figures)


if __name__ == "__main__":
    main()
