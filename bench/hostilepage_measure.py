"""Peak memory of a Lumra Radio process tree whose web panel shows a page that allocates without
end; run by hostilepage_bench.sh.

    python3 bench/hostilepage_measure.py SECONDS CAP_MIB PAGES_DIR PROGRAM...

For each program and each page (JavaScript arrays, array buffers) the program starts against a
list server on 127.0.0.1 whose start page goes on to the hungry page. The whole process tree is
sampled (/proc/*/smaps_rollup) every 50 ms for SECONDS, or until its RSS sum passes CAP_MIB (the
program is stopped there, so the machine keeps its memory). Prints, per run, the peak RSS sum
and PSS, the renderer's peak and whether the renderer ended, and at the end one line per page
and program.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from proctree import memory_kib, process_tree, start_page_server

PAGES = (("JavaScript arrays", "hungry.html?heap"), ("array buffers", "hungry.html?buffers"))


def is_renderer(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return b"--type=renderer" in f.read()
    except OSError:
        return False


def one_run(program, base, seconds, cap_mib):
    env = dict(os.environ)
    env["LUMRA_LIST_SERVER"] = base
    env["QT_LOGGING_RULES"] = "lumra.page.debug=true"
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    ended = []

    def read_log():
        for line in proc.stderr:
            if "renderer ended" in line:
                ended.append(line.strip())

    reader = threading.Thread(target=read_log, daemon=True)
    reader.start()
    t0 = time.monotonic()
    peak_rss = peak_pss = peak_renderer = 0
    capped_at = None
    renderers = set()
    while time.monotonic() - t0 < seconds and proc.poll() is None:
        rss_sum = pss_sum = 0
        for pid in process_tree(proc.pid):
            pss, rss = memory_kib(pid)
            rss_sum += rss
            pss_sum += pss
            if is_renderer(pid):
                renderers.add(pid)
                peak_renderer = max(peak_renderer, rss)
        peak_rss, peak_pss = max(peak_rss, rss_sum), max(peak_pss, pss_sum)
        if rss_sum > cap_mib * 1024:
            capped_at = time.monotonic() - t0
            break
        time.sleep(0.05)
    proc.kill()
    proc.wait()
    reader.join(2)
    return {"rss": peak_rss / 1024, "pss": peak_pss / 1024, "renderer": peak_renderer / 1024,
            "capped": capped_at, "ended": len(ended), "renderers": len(renderers)}


def main():
    seconds, cap_mib = float(sys.argv[1]), int(sys.argv[2])
    pages, programs = sys.argv[3], sys.argv[4:]
    root = tempfile.mkdtemp()
    try:
        shutil.copytree(pages, os.path.join(root, "pages"))
        for _, page in PAGES:
            name = page.split("?")[1]
            os.mkdir(os.path.join(root, name))
            shutil.copy(os.path.join(pages, "lista.txt"), os.path.join(root, name))
            with open(os.path.join(root, name, "index.html"), "w") as f:
                f.write("<!DOCTYPE html><title>Lumra lista</title>"
                        "<script>location.replace('/pages/%s')</script>\n" % page)
        server, base = start_page_server(root)
        print("%s s per run (or until the tree's RSS passes %d MiB), platform %s"
              % (seconds, cap_mib, os.environ.get("QT_QPA_PLATFORM", "xcb")))
        summary = []
        try:
            for program in programs:
                for title, page in PAGES:
                    r = one_run(program, base + page.split("?")[1] + "/", seconds, cap_mib)
                    stop = ("stopped at the cap after %.1f s" % r["capped"] if r["capped"]
                            else "ran %g s" % seconds)
                    print("  %-40s %-17s peak RSS sum %7.0f MiB, PSS %7.0f MiB, renderer %7.0f MiB;"
                          " renderers %d, ended %d; %s"
                          % (program, title, r["rss"], r["pss"], r["renderer"], r["renderers"],
                             r["ended"], stop))
                    summary.append((program, title, r))
        finally:
            server.terminate()
            server.wait()
        print()
        for program, title, r in summary:
            print("%-17s %-40s peak %s MiB (RSS sum of the tree)"
                  % (title, program, (">= %.0f" % r["rss"]) if r["capped"] else "%.0f" % r["rss"]))
    finally:
        shutil.rmtree(root, ignore_errors=True)


main()
