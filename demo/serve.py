#!/usr/bin/env python3
"""The demo list server: a real Icecast 2 on 127.0.0.1 that serves the demo station list and page,
with one streaming source per demo station.

Usage:
    demo/serve.py [--no-stdin]

It reads demo/lista.in.txt (UTF-8) and demo/index.html, starts scripts/streamserver.py with a
temporary web root and one mount per station, then writes into that web root:
  - lista.txt: the list with every "@BASE@" replaced by the server's address, as Windows-1250
    bytes with CRLF line ends, the way list maintainers have always published it;
  - index.html: the demo page with the table of demo stations filled in (also served as "/").

In lista.in.txt a station line says what its mount streams in the comment after its link:
    Radio Čaršija Sarajevo=@BASE@bih-carsija.mp3|MP3 128 kbit/s
(MP3, Ogg Vorbis or AAC; AAC falls back to MP3 when no AAC encoder is installed). A station whose
comment names no format gets no mount: it is the deliberately broken one. Each mount speaks its
station's name (espeak-ng, in the language of its category) over a tone of its own.

When everything streams, ONE JSON line goes to stdout:
    {"base": "http://127.0.0.1:PORT/", "port": PORT, "list": ".../lista.txt",
     "stations": [{"section", "caption", "link", "format", "kbps"}, ...],
     "broken": [{"section", "caption", "link"}, ...]}
It also serves a station directory of its own on another port (a handful of the demo stations
through the radio-browser API's /json/stations/search and /json/url/UUID), which the list names
in its Direktorij, so that the world's station search works with no internet.
It runs until stdin closes, SIGTERM or SIGINT (with --no-stdin: until a signal), then stops the
stream server and removes the web root. Exit code 1 when the server could not be started.
"""

import argparse
import html
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
STREAMSERVER = os.path.join(ROOT, "scripts", "streamserver.py")

sys.path.insert(0, os.path.dirname(STREAMSERVER))
from streamserver import temp_base  # noqa: E402  (where Icecast, run as icecast2, can read)

# The categories speak their own languages (espeak-ng voice names).
LANGUAGES = {"Lumra": "bs", "BiH": "bs", "CG": "sr", "CRO": "hr", "MK": "mk", "SLO": "sl",
             "SRB": "sr", "OSTALI": "bs"}
FORMATS = {"MP3": "mp3", "Ogg Vorbis": "vorbis", "AAC": "aac"}
FORMAT_NAMES = {codec: name for name, codec in FORMATS.items()}
EXTENSIONS = {"mp3": ".mp3", "vorbis": ".ogg", "aac": ".aac"}
CATEGORIES = ["BiH", "CG", "CRO", "MK", "SLO", "SRB", "OSTALI"]
CATEGORY_NAMES = {"BiH": "Bosna i Hercegovina", "CG": "Crna Gora", "CRO": "Hrvatska",
                  "MK": "Makedonija", "SLO": "Slovenija", "SRB": "Srbija",
                  "OSTALI": "Ostale stanice i dijaspora"}

STATION = re.compile(r"^(?P<caption>[^=]+)=@BASE@(?P<mount>[A-Za-z0-9._-]+)(?P<query>[^|]*)"
                     r"(?:\|(?P<comment>.*))?$")
FORMAT = re.compile(r"^(?P<format>MP3|Ogg Vorbis|AAC) (?P<kbps>\d+) kbit/s")


def log(message):
    print(f"demo: {message}", file=sys.stderr, flush=True)


def have_element(name):
    return subprocess.run(["gst-inspect-1.0", "--exists", name],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def read_template(aac):
    """The template's lines (AAC stations turned into MP3 ones without an AAC encoder), the
    stations with a mount and the broken ones."""
    with open(os.path.join(HERE, "lista.in.txt"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    stations, broken, section = [], [], ""
    for i, line in enumerate(lines):
        if line.startswith("[") and line.rstrip().endswith("]"):
            section = line.strip()[1:-1]
            continue
        m = STATION.match(line)
        if not m or section == "LINKS" or m["caption"][0] in "\u00a4\u2022":
            continue
        caption, mount = m["caption"].strip(), m["mount"]
        f = FORMAT.match(m["comment"] or "")
        if not f:
            broken.append({"section": section, "caption": caption, "mount": mount,
                           "query": m["query"]})
            continue
        codec, kbps = FORMATS[f["format"]], int(f["kbps"])
        if codec == "aac" and not aac:
            codec = "mp3"
            mount = os.path.splitext(mount)[0] + EXTENSIONS[codec]
            lines[i] = (f"{m['caption']}=@BASE@{mount}{m['query']}|MP3 {kbps} kbit/s"
                        f"{m['comment'][f.end():]}")
        stations.append({"section": section, "caption": caption, "mount": mount,
                         "query": m["query"], "codec": codec, "format": FORMAT_NAMES[codec],
                         "kbps": kbps})
    return lines, stations, broken


def link_of(entry, base):
    # "#" in a list file stands for "=".
    return base + entry["mount"] + entry["query"].replace("#", "=")


def station_rows(stations, broken):
    rows = []
    for category in ["Lumra"] + CATEGORIES:
        members = [s for s in stations + broken if s["section"] == category]
        if not members:
            continue
        title = html.escape(category)
        if category in CATEGORY_NAMES:
            title += " – " + html.escape(CATEGORY_NAMES[category])
        rows.append(f'    <tr class="kategorija" id="{category}"><td colspan="2">{title}</td></tr>')
        for s in members:
            if "codec" in s:
                what = f"{html.escape(s['format'])}, {s['kbps']} kbit/s"
                rows.append(f"    <tr><td>{html.escape(s['caption'])}</td><td>{what}</td></tr>")
            else:
                rows.append(f'    <tr class="pokvarena"><td>{html.escape(s["caption"])}</td>'
                            f"<td>namjerno pokvarena</td></tr>")
    return "\n".join(rows)


COUNTRY_CODES = {"BiH": "BA", "CG": "ME", "CRO": "HR", "MK": "MK", "SLO": "SI", "SRB": "RS"}
DIRECTORY_STATIONS = 6


def start_directory(stations, base):
    """The demo's station directory on 127.0.0.1: the first DIRECTORY_STATIONS demo stations,
    matched by name as the radio-browser API matches (case ignored). Returns its address."""
    entries = [{"name": s["caption"], "url": link_of(s, base), "url_resolved": link_of(s, base),
                "stationuuid": "demo-" + s["mount"],
                "countrycode": COUNTRY_CODES.get(s["section"], ""),
                "codec": s["format"].split()[0].upper(), "bitrate": int(s["kbps"]),
                "tags": "demo," + s["section"].lower()}
               for s in stations[:DIRECTORY_STATIONS]]

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            parts = urllib.parse.urlsplit(self.path)
            if parts.path == "/json/stations/search":
                name = urllib.parse.parse_qs(parts.query).get("name", [""])[0].casefold()
                body = json.dumps([e for e in entries if name in e["name"].casefold()])
            elif parts.path.startswith("/json/url/"):
                body = json.dumps({"ok": True, "message": "retrieved station url"})
            else:
                body = "[]"
            data = body.encode("utf-8")
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return f"http://127.0.0.1:{server.server_address[1]}/"


def write_file(path, data):
    """Writes atomically: the server may be asked for the file at any moment."""
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.chmod(tmp, 0o644)
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--no-stdin", action="store_true", help="run until a signal")
    args = parser.parse_args()

    def on_signal(signum, _frame):
        raise SystemExit(128 + signum)

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)

    aac = have_element("avenc_aac")
    if not aac:
        log("no AAC encoder (gstreamer1.0-libav): the AAC station streams MP3")
    lines, stations, broken = read_template(aac)

    webroot = tempfile.mkdtemp(prefix="lumra-demo-", dir=temp_base())
    server = None
    try:
        with open(os.path.join(HERE, "index.html"), encoding="utf-8") as f:
            page = f.read().replace("<!--@STANICE@-->", station_rows(stations, broken))
        write_file(os.path.join(webroot, "index.html"), page.encode("utf-8"))

        command = [sys.executable, STREAMSERVER, "--webroot", webroot]
        for s in stations:
            command += ["--mount", f"{s['mount']}:{s['codec']}:{s['kbps']}",
                        "--say", f"{s['mount']}:{LANGUAGES.get(s['section'], 'bs')}:{s['caption']}"]
        server = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True)
        ready = server.stdout.readline()
        if not ready:
            log("the stream server did not start")
            return 1
        base = json.loads(ready)["base"]

        directory = start_directory(stations, base)
        text = "\r\n".join(line.replace("@BASE@", base).replace("@DIRECTORY@", directory)
                           for line in lines) + "\r\n"
        write_file(os.path.join(webroot, "lista.txt"), text.encode("cp1250"))

        print(json.dumps({
            "base": base,
            "port": json.loads(ready)["port"],
            "list": base + "lista.txt",
            "stations": [{"section": s["section"], "caption": s["caption"],
                          "link": link_of(s, base), "format": s["format"], "kbps": s["kbps"]}
                         for s in stations],
            "broken": [{"section": s["section"], "caption": s["caption"],
                        "link": link_of(s, base)} for s in broken],
        }, ensure_ascii=False), flush=True)

        if args.no_stdin:
            while True:
                signal.pause()
        while sys.stdin.buffer.read(65536):
            pass
        return 0
    finally:
        # Signals during the clean-up would leave the server behind.
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        if server is not None:
            server.stdin.close()  # the stream server stops when its stdin closes
            try:
                server.wait(timeout=20)
            except subprocess.TimeoutExpired:
                server.terminate()
                server.wait()
        shutil.rmtree(webroot, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
