"""Measures one Lumra Radio binary with the web panel and one without; run by webpanel_bench.sh.

    python3 bench/webpanel_measure.py RUNS PAGES_DIR WEB_BINARY NOWEB_BINARY
"""

import os
import re
import statistics
import subprocess
import sys
import threading
import time

from proctree import memory_kib, process_tree, start_page_server


def one_run(binary, base, with_panel):
    env = dict(os.environ)
    env["LUMRA_LIST_SERVER"] = base
    env["QT_LOGGING_RULES"] = "lumra.app.debug=true\nlumra.page.debug=true"
    # Monotonic time in seconds: the same clock as time.monotonic().
    env["QT_MESSAGE_PATTERN"] = "@%{time boot} %{category} %{message}"
    t0 = time.monotonic()
    program = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
    marks = {}

    def read_log():
        for line in program.stderr:
            m = re.match(r"@\s*([\d.]+) (\S+) (.*)", line)
            if not m:
                continue
            at, message = float(m.group(1)), m.group(3)
            if "window shown" in message and "shown" not in marks:
                marks["shown"] = at
            elif message.startswith("page border") and "page" not in marks:
                marks["page"] = at

    reader = threading.Thread(target=read_log, daemon=True)
    reader.start()
    peak, peak_rss, peak_processes = 0, 0, 0
    deadline = t0 + 20
    while time.monotonic() < deadline and program.poll() is None:
        tree = process_tree(program.pid)
        sizes = [memory_kib(pid) for pid in tree]
        total = sum(pss for pss, _ in sizes)
        if total > peak:
            peak, peak_processes = total, len(tree)
        peak_rss = max(peak_rss, sum(rss for _, rss in sizes))
        if with_panel and "page" in marks:
            deadline = min(deadline, marks["page"] + 1.5)
        elif not with_panel and "shown" in marks:
            deadline = min(deadline, marks["shown"] + 4)
        time.sleep(0.02)
    program.terminate()
    try:
        program.wait(10)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
    reader.join(2)
    shown = (marks["shown"] - t0) * 1000 if "shown" in marks else float("nan")
    page = (marks["page"] - t0) * 1000 if "page" in marks else float("nan")
    return shown, page, peak / 1024, peak_processes, peak_rss / 1024


def main():
    runs, pages, web_binary, noweb_binary = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    server, base = start_page_server(pages)
    platform = os.environ.get("QT_QPA_PLATFORM") or "xcb (Xvfb)"
    print("platform %s, %d runs each, list server %s" % (platform, runs, base))
    results = {}
    try:
        for name, binary, with_panel in (("with web panel", web_binary, True),
                                         ("without web panel", noweb_binary, False)):
            rows = []
            for i in range(runs):
                row = one_run(binary, base, with_panel)
                rows.append(row)
                print("  %-18s run %d: window shown %7.1f ms, page done %7.1f ms, "
                      "peak PSS %6.1f MiB in %d processes (RSS sum %6.1f MiB)"
                      % ((name, i + 1) + row))
            results[name] = rows
    finally:
        server.terminate()
        server.wait()

    def median(rows, k):
        values = [r[k] for r in rows if r[k] == r[k]]
        return statistics.median(values) if values else float("nan")

    web, noweb = results["with web panel"], results["without web panel"]
    print()
    print("median, with web panel:    window shown %7.1f ms, page done %7.1f ms, peak PSS %6.1f MiB"
          % (median(web, 0), median(web, 1), median(web, 2)))
    print("median, without web panel: window shown %7.1f ms,                    peak PSS %6.1f MiB"
          % (median(noweb, 0), median(noweb, 2)))
    print("the web panel adds:        %+7.1f ms before the window shows, %+6.1f MiB peak PSS"
          % (median(web, 0) - median(noweb, 0), median(web, 2) - median(noweb, 2)))
    print("aim: at most +200 ms and +150 MB (143 MiB)")


main()
