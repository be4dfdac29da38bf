#!/usr/bin/env python3
"""Loopback server speaking the part of the radio-browser API the player uses, for tests and
benchmarks of the world's station search.

    directoryserver.py STATIONS.json

Listens on 127.0.0.1 on a free port and prints the port as its first line; ends when standard
input reaches its end. STATIONS.json is a JSON array of station objects as the API has them
(name, url, url_resolved, stationuuid, countrycode, codec, bitrate, tags). The first path
segment picks how the server answers, so that one server gives every case:

    /plain/json/stations/search?name=X...   the stations whose name holds X (case folded)
    /hold3/...                              the same, after 3 s
    /slow/...                               the same, after 30 s (beyond any deadline)
    /big/...                                10 MB of a JSON array that never ends in time
    /markup/...                             names with markup and control characters
    /broken/...                             a body that is no JSON
    /error/...                              HTTP 500
    /MODE/json/url/UUID                     a counted play: {"ok": true, ...}
    /MODE/json/servers                      the servers: 127.0.0.3 (nothing listens there),
                                            127.0.0.1, and names that are no host names

Every request is printed on standard output as one line of JSON: {"path", "user_agent"}.
"""

import json
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        stations = json.load(f)
    lock = threading.Lock()

    def say(obj):
        with lock:
            sys.stdout.write(json.dumps(obj) + "\n")
            sys.stdout.flush()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def send(self, status, body, kind="application/json"):
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                self.wfile.write(body)
            except OSError:
                pass

        def do_GET(self):
            say({"path": self.path, "user_agent": self.headers.get("User-Agent", "")})
            parts = urllib.parse.urlsplit(self.path)
            segments = parts.path.split("/")
            mode = segments[1] if len(segments) > 1 else ""
            rest = "/".join(segments[2:])
            if rest == "json/servers":
                return self.send(200, json.dumps([{"name": "127.0.0.3"}, {"name": "127.0.0.1"},
                                                  {"name": "evil.example/x"},
                                                  {"name": "user@host"}]).encode())
            if rest.startswith("json/url/"):
                return self.send(200, json.dumps({"ok": True, "message": "retrieved station url"}).encode())
            if not rest.startswith("json/stations/search"):
                return self.send(404, b"[]")
            query = urllib.parse.parse_qs(parts.query)
            name = query.get("name", [""])[0].casefold()
            limit = int(query.get("limit", ["100000"])[0])
            found = [s for s in stations if name in s.get("name", "").casefold()][:limit]
            if mode == "hold3":
                time.sleep(3)
            elif mode == "slow":
                time.sleep(30)
            elif mode == "error":
                return self.send(500, b"oops")
            elif mode == "broken":
                return self.send(200, b'[{"name": "Half')
            elif mode == "markup":
                found = [dict(s, name="<img src=/dev/zero><b>" + s["name"] + "</b>\n\x07",
                              tags="<i>x</i>") for s in found]
            elif mode == "big":
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(10 * 1024 * 1024))
                self.end_headers()
                chunk = b'[' + b'{"name": "x", "url": "http://h/x"},' * 2000
                try:
                    sent = 0
                    while sent < 10 * 1024 * 1024:
                        self.wfile.write(chunk)
                        sent += len(chunk)
                except OSError:
                    pass
                return
            self.send(200, json.dumps(found).encode())

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
