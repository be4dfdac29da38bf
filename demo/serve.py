#!/usr/bin/env python3
"""The demo list server: a real Icecast 2 on 127.0.0.1 that serves the demo station list and page,
with one streaming source per demo station.

Usage:
    demo/serve.py [--no-stdin]

It reads demo/lista.in.txt (UTF-8) and demo/index.html, starts scripts/streamserver.py with a
temporary web root and one mount per station, then writes into that web root:
  - lista.txt: the list with every "@BASE@" replaced by the server's address, as Windows-1250
    bytes with CRLF line ends, the way list maintainers have always published it;
  - index.html: the demo page with the table of demo stations filled in (also served as "/");
  - stanje.json: what every station plays, written by `lumra-radio-list --status` (from the build
    in LUMRA_BUILD_DIR or build/, else the one in PATH) once the songs are on air, and again
    every STATUS_SECONDS while it runs.
Every station plays made-up songs ("Artist - Title", with č ć đ š ž) as ICY or Ogg titles in
UTF-8, each station its own order, a new song every 20 to 40 seconds.

In lista.in.txt a station line says what its mount streams in the comment after its link:
    Radio Čaršija Sarajevo=@BASE@bih-carsija.mp3|MP3 128 kbit/s
(MP3, Ogg Vorbis or AAC; AAC falls back to MP3 when no AAC encoder is installed). A station whose
comment names no format gets no mount: it is the deliberately broken one. Each mount speaks its
station's name (espeak-ng, in the language of its category) over a tone of its own.

When everything streams, ONE JSON line goes to stdout:
    {"base": "http://127.0.0.1:PORT/", "port": PORT, "list": ".../lista.txt",
     "stations": [{"section", "caption", "link", "format", "kbps"}, ...],
     "broken": [{"section", "caption", "link"}, ...]}
It runs until stdin closes, SIGTERM or SIGINT (with --no-stdin: until a signal), then stops the
stream server and removes the web root. Exit code 1 when the server could not be started.
"""

import argparse
import html
import json
import os
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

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

# Made-up artists and songs: no real ones.
SONGS = [
    "Zijad Čaušević - Jorgovan pod prozorom",
    "Đurđa Šimić - Žuta kuća na ćošku",
    "Sanja Žderić - Ćilim od sjećanja",
    "Bend Čuprija - Most do Šeherzade",
    "Mirza Đogić - Šapat iz čaršije",
    "Ljiljana Čolak - Žeđ za morem",
    "Duo Šljivik - Ćevapi u ponoć",
    "Tamara Đukić - Noć nad Žabljakom",
    "Emir Šećerović - Čekaj me kod česme",
    "Vesna Ćurić - Šumi, šumi, Drina",
    "Orkestar Žuti Đerdan - Čoček za Đurđevdan",
    "Nikola Šćepanović - Žica na gitari",
    "Alma Čengić - Đul u bašči",
    "Kemal Žigić - Ćupriju ću sagraditi",
    "Petra Štiglić - Čarolija na Savi",
    "Grupa Šestica - Ženi se, Đoko",
]
TITLE_SECONDS = (20, 40)
STATUS_SECONDS = 180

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


def list_tool():
    build = os.environ.get("LUMRA_BUILD_DIR") or os.path.join(ROOT, "build")
    path = os.path.join(build, "src", "tools", "lumra-radio-list")
    return path if os.access(path, os.X_OK) else shutil.which("lumra-radio-list")


class Songs:
    """The demo's song titles: each mount its own order, a new song every 20 to 40 s, set
    through the stream server's "title" command."""

    def __init__(self, server, mounts):
        self.server, self.random = server, random.Random()
        self.playlists = {m: self.random.sample(SONGS, len(SONGS)) for m in mounts}
        self.due = {m: 0.0 for m in mounts}

    def next_due(self):
        return min(self.due.values(), default=time.monotonic() + 3600)

    def change_due(self):
        now = time.monotonic()
        for mount, due in self.due.items():
            if due > now:
                continue
            playlist = self.playlists[mount]
            playlist.append(playlist.pop(0))
            self.server.stdin.write(f"title {mount} {playlist[0]}\n")
            self.server.stdin.flush()
            answer = self.server.stdout.readline()
            if "error" in answer:
                log(f"title of {mount}: {answer.strip()}")
            self.due[mount] = now + self.random.uniform(*TITLE_SECONDS)


class Status:
    """stanje.json in the web root, made by lumra-radio-list --status in the background, served
    only whole (written beside it, then renamed over it)."""

    def __init__(self, webroot):
        self.webroot, self.tool, self.run, self.due = webroot, list_tool(), None, 0.0
        if not self.tool:
            log("no lumra-radio-list (build the program first): no stanje.json")
            self.due = float("inf")

    def poll(self):
        if self.run is not None and self.run.poll() is not None:
            new = os.path.join(self.webroot, "stanje.json.new")
            if self.run.returncode == 0 and os.path.exists(new):
                os.chmod(new, 0o644)
                os.replace(new, os.path.join(self.webroot, "stanje.json"))
            else:
                log(f"lumra-radio-list --status ended with {self.run.returncode}")
            self.run = None
        if self.run is None and time.monotonic() >= self.due:
            self.run = subprocess.Popen(
                [self.tool, "--status", "--out", os.path.join(self.webroot, "stanje.json.new"),
                 os.path.join(self.webroot, "lista.txt")],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
            self.due = time.monotonic() + STATUS_SECONDS

    def stop(self):
        if self.run is not None and self.run.poll() is None:
            self.run.terminate()
            self.run.wait()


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
    status = None
    try:
        with open(os.path.join(HERE, "index.html"), encoding="utf-8") as f:
            page = f.read().replace("<!--@STANICE@-->", station_rows(stations, broken))
        write_file(os.path.join(webroot, "index.html"), page.encode("utf-8"))

        command = [sys.executable, STREAMSERVER, "--webroot", webroot]
        for s in stations:
            # The titles in UTF-8: Icecast's default (Latin-1) has no č, ć, đ, š or ž.
            command += ["--mount", f"{s['mount']}:{s['codec']}:{s['kbps']}:UTF-8",
                        "--say", f"{s['mount']}:{LANGUAGES.get(s['section'], 'bs')}:{s['caption']}"]
        server = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True)
        ready = server.stdout.readline()
        if not ready:
            log("the stream server did not start")
            return 1
        base = json.loads(ready)["base"]

        text = "\r\n".join(line.replace("@BASE@", base) for line in lines) + "\r\n"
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

        songs = Songs(server, [s["mount"] for s in stations])
        songs.change_due()
        status = Status(webroot)
        while True:
            status.poll()
            # The status run is looked at every few seconds, the songs when due.
            timeout = max(0.0, min(songs.next_due() - time.monotonic(), 2.0))
            if args.no_stdin:
                time.sleep(timeout)
            elif select.select([sys.stdin], [], [], timeout)[0]:
                if not os.read(sys.stdin.fileno(), 65536):
                    break
            songs.change_due()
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
        if status is not None:
            status.stop()
        shutil.rmtree(webroot, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
