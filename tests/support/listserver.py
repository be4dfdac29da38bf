#!/usr/bin/env python3
"""Loopback HTTP server for Lumra Radio's tests: serves a directory, and misbehaves on demand.

    listserver.py [--root DIR] [--port N] [--mode MODE] [options]

Listens on 127.0.0.1 only. --port 0 (the default) takes a free port; the port number is the
first line written to standard output. Runs until standard input reaches its end (the test
closes its pipe, or dies), or until SIGTERM/SIGINT. With --ignore-stdin only the signals stop
it (for shell scripts that start it in the background, where stdin is /dev/null).

Modes
-----
A request whose path starts with "/@MODE/" is answered in MODE; the rest of the path names a
file under --root. --mode MODE answers every other request in MODE (default "ok"). So a
program that appends "lista.txt" to a base address is aimed at a fault by giving it the base
http://127.0.0.1:PORT/@MODE/ , or by starting the server with --mode MODE.

  ok             the file (text/plain, or the Content-Type given as ?type=MIME), 404 when it
                 does not exist
  NNN            any three-digit status, e.g. 404, 500, 503: that status with a small HTML page
  silent         reads the request, never answers (holds the connection open)
  stall-headers  sends status line and headers (Content-Length of the whole body), then nothing
  stall-body     sends headers and the first half of the body, then nothing
  reset-body     sends headers and the first half of the body, then resets the connection (RST)
  truncate       sends headers and the first half of the body, then closes normally
  redirect-loop  301 to the very same address, for ever
  redirect       302 to ?to=URL, else to --redirect-to (e.g. file:///etc/passwd)
  huge           200 with the file followed by ";" comment lines up to ?bytes=N, else
                 --huge-bytes (default 50 MiB), sent as it is generated
  random         200 with ?bytes=N, else --random-bytes (default 64 KiB) random bytes
                 (--seed S makes them the same on every request), sent as the Content-Type
                 given as ?type=MIME, else application/octet-stream
  no-http        the random bytes of "random" alone, without a status line or headers: a
                 server that speaks no HTTP
  slow           the body in ?chunk=N, else --slow-chunk byte pieces (default 64), one every
                 ?delay=S, else --slow-delay seconds (default 0.1); with ?stall_after=S it
                 sends nothing more after S seconds and holds the connection
  echo-headers   200 text/plain whose body is "[INFO]", then the request line and headers as
                 received (so the program takes it for a list and keeps it)
  cached         the file with an ETag (its SHA-1) and a Last-Modified (its time); 304 with an
                 empty body when If-None-Match names that ETag, or, without If-None-Match,
                 when If-Modified-Since is not older than the file
  state          a station-state document (stanje.json) as "cached" serves it, with @NOW@ in
                 the file replaced by the time of the answer and @AGO-N@ by the time N seconds
                 before it (ISO 8601, UTC), so a document is as fresh or as old as a test
                 needs however long it runs; its ETag and Last-Modified are the file's, so an
                 unchanged file is answered 304 while its times move on
  gzip           the file gzip-compressed (Content-Encoding: gzip) when the request's
                 Accept-Encoding names gzip, else as it is
  gzip-short     the file gzip-compressed, its Content-Length and its body both 100 bytes short
                 of the whole (the body ends where the header says, the gzip trailer is gone)
  gzip-cut       the file gzip-compressed, no Content-Length, the connection closed after 60 %
                 of it (only gzip's own trailer could tell the body is cut)
  gzip-bad-crc   the file gzip-compressed, whole, but the CRC32 of its trailer wrong
  gzip-bad-size  the file gzip-compressed, whole, but the length (ISIZE) of its trailer wrong
  partial        206 Partial Content with the first half of the file and its Content-Range,
                 whether or not the request asked for a range
  The five above send an ETag ("cut") and a Last-Modified, which a client must not keep.
  gzip-bomb      200 with Content-Encoding: gzip: "[INFO]" followed by ?bytes=N (default
                 100 MiB) of ";" once decompressed, a few hundred kilobytes on the wire
  trailer-flood  a chunked HTTP/1.1 answer with a short list body, then trailer lines without
                 end
  icy            an endless audio/mpeg stream: the named file (an MP3) over and over, with
                 ICY metadata every 8000 bytes when the client asks for it (Icy-MetaData: 1);
                 StreamTitle is ?title=, percent-decoded to raw bytes, so any encoding can be
                 sent (e.g. %E8 for a Windows-1250 "c" with caron). ?type=MIME sends it as
                 MIME instead (any audio file, or a wrong type); ?meta=no sends no ICY header
                 and no metadata, whatever the client asks: a plain HTTP stream

?later=MODE (in any mode): only the first request for the path is answered in its mode, every
later one in MODE, e.g. /@slow/a.mp3?later=silent for a stream that plays once and whose
server then falls silent.

"The body" in the fault modes is the named file, or 64 KiB of generated text when there is
no such file. Stalled and silent connections are held until the client goes or the server
stops.

Other options
-------------
  --free-port    print a port on 127.0.0.1 that nothing listens on right now, and exit
                 (for "connection refused")
  --log FILE     append one line per request: "METHOD PATH<TAB>User-Agent"
  --tls-cert FILE, --tls-key FILE
                 speak HTTPS with this certificate and key (PEM) instead of plain HTTP
"""

import argparse
import datetime
import email.utils
import gzip
import hashlib
import http.server
import os
import random
import re
import select
import signal
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time
import urllib.parse
import zlib

STOP = threading.Event()
GENERATED_BYTES = 64 * 1024


def generated_text(size):
    line = b"; Lumra Radio test body, generated line of text to fill the transfer.....\n"
    whole, rest = divmod(size, len(line))
    return line * whole + line[:rest]


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "LumraListServer/1"
    protocol_version = "HTTP/1.0"

    # --- plumbing -----------------------------------------------------------------------

    def log_message(self, fmt, *args):  # quiet unless --log
        pass

    def log_request_line(self):
        log = self.server.options.log
        if log:
            with open(log, "a", encoding="utf-8") as f:
                f.write("%s %s\t%s\n" % (self.command, self.path, self.headers.get("User-Agent", "")))

    def finish(self):
        try:
            super().finish()
        except (OSError, ValueError):
            pass  # the connection was reset on purpose

    def hold(self):
        """Keeps the connection open, sending nothing, until the client goes or we stop."""
        sock = self.connection
        while not STOP.is_set():
            readable, _, _ = select.select([sock], [], [], 0.2)
            if readable:
                try:
                    if not sock.recv(4096):
                        return
                except OSError:
                    return

    def send_head(self, status, length=None, content_type="text/plain", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if length is not None:
            self.send_header("Content-Length", str(length))
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()

    def split_path(self):
        """Returns (mode, file path relative to root, query dict)."""
        parts = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(parts.query))
        path = urllib.parse.unquote(parts.path)
        mode = self.server.options.mode
        if path.startswith("/@"):
            mode, _, path = path[2:].partition("/")
        return mode, path.lstrip("/"), query

    def file_bytes(self, relative):
        root = os.path.realpath(self.server.options.root)
        full = os.path.realpath(os.path.join(root, relative))
        if not (full == root or full.startswith(root + os.sep)) or not os.path.isfile(full):
            return None
        with open(full, "rb") as f:
            return f.read()

    def body_or_generated(self, relative):
        data = self.file_bytes(relative)
        return data if data is not None else generated_text(GENERATED_BYTES)

    # --- answers ------------------------------------------------------------------------

    def do_GET(self):
        self.log_request_line()
        mode, relative, query = self.split_path()
        opts = self.server.options
        if "later" in query:
            path = urllib.parse.urlsplit(self.path).path
            with self.server.lock:
                if path in self.server.seen:
                    mode = query["later"]
                self.server.seen.add(path)

        if mode == "ok":
            data = self.file_bytes(relative)
            if data is None:
                return self.error_page(404)
            self.send_head(200, len(data), query.get("type", "text/plain"))
            self.wfile.write(data)
        elif len(mode) == 3 and mode.isdigit():
            self.error_page(int(mode))
        elif mode == "silent":
            self.hold()
        elif mode in ("stall-headers", "stall-body", "reset-body", "truncate"):
            data = self.body_or_generated(relative)
            self.send_head(200, len(data))
            if mode == "stall-headers":
                return self.hold()
            self.wfile.write(data[: max(1, len(data) // 2)])
            self.wfile.flush()
            if mode == "stall-body":
                self.hold()
            elif mode == "reset-body":
                time.sleep(0.2)  # let the half body reach the client before the reset
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.connection.close()
        elif mode == "redirect-loop":
            self.send_head(301, 0, extra=[("Location", self.path)])
        elif mode == "redirect":
            target = query.get("to", opts.redirect_to)
            if not target:
                return self.error_page(500)
            self.send_head(302, 0, extra=[("Location", target)])
        elif mode == "huge":
            size = int(query.get("bytes", opts.huge_bytes))
            head = self.file_bytes(relative) or b""
            head = head[:size]
            self.send_head(200, size)
            self.wfile.write(head)
            left = size - len(head)
            block = generated_text(64 * 1024)
            while left > 0 and not STOP.is_set():
                piece = block[: min(left, len(block))]
                self.wfile.write(piece)
                left -= len(piece)
        elif mode in ("random", "no-http"):
            size = int(query.get("bytes", opts.random_bytes))
            rng = random.Random(opts.seed) if opts.seed is not None else None
            data = rng.randbytes(size) if rng else os.urandom(size)
            if mode == "random":
                self.send_head(200, size, query.get("type", "application/octet-stream"))
            self.wfile.write(data)
        elif mode == "slow":
            data = self.body_or_generated(relative)
            chunk = max(1, int(query.get("chunk", opts.slow_chunk)))
            delay = float(query.get("delay", opts.slow_delay))
            self.send_head(200, len(data))
            stall_after = float(query.get("stall_after", "-1"))
            began = time.monotonic()
            for i in range(0, len(data), chunk):
                if STOP.is_set():
                    return
                if stall_after >= 0 and time.monotonic() - began >= stall_after:
                    return self.hold()
                self.wfile.write(data[i : i + chunk])
                self.wfile.flush()
                time.sleep(delay)
        elif mode == "cached":
            self.cached(relative)
        elif mode == "state":
            self.cached(relative, render=render_times)
        elif mode == "gzip":
            data = self.file_bytes(relative)
            if data is None:
                return self.error_page(404)
            if "gzip" in self.headers.get("Accept-Encoding", ""):
                packed = gzip.compress(data)
                self.send_head(200, len(packed), extra=[("Content-Encoding", "gzip")])
                self.wfile.write(packed)
            else:
                self.send_head(200, len(data))
                self.wfile.write(data)
        elif mode in ("gzip-short", "gzip-cut", "gzip-bad-crc", "gzip-bad-size", "partial"):
            self.cut_answer(mode, relative)
        elif mode == "gzip-bomb":
            size = int(query.get("bytes", 100 * 1024 * 1024))
            packer = zlib.compressobj(9, zlib.DEFLATED, 31)  # 31: the gzip wrapper
            self.send_head(200, None, extra=[("Content-Encoding", "gzip")])
            self.wfile.write(packer.compress(b"[INFO]\r\n"))
            block = b";" * (1024 * 1024)
            for _ in range(size // len(block)):
                if STOP.is_set():
                    return
                self.wfile.write(packer.compress(block))
            self.wfile.write(packer.flush())
        elif mode == "trailer-flood":
            body = b"[INFO]\r\nVerzija=v1.1\r\n"
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                             b"Transfer-Encoding: chunked\r\nTrailer: X-Flood\r\n\r\n")
            self.wfile.write(b"%x\r\n%s\r\n0\r\n" % (len(body), body))
            line = b"X-Flood: " + b"f" * 100 + b"\r\n"
            while not STOP.is_set():
                self.wfile.write(line * 100)
        elif mode == "icy":
            self.icy_stream(relative)
        elif mode == "echo-headers":
            data = ("[INFO]\r\n" + self.requestline + "\r\n" + str(self.headers)).encode("latin-1", "replace")
            self.send_head(200, len(data))
            self.wfile.write(data)
        else:
            self.error_page(400)

    def cached(self, relative, render=None):
        root = os.path.realpath(self.server.options.root)
        data = self.file_bytes(relative)
        if data is None:
            return self.error_page(404)
        etag = '"%s"' % hashlib.sha1(data).hexdigest()
        mtime = int(os.path.getmtime(os.path.join(root, relative)))
        validators = [("ETag", etag), ("Last-Modified", email.utils.formatdate(mtime, usegmt=True))]
        match = self.headers.get("If-None-Match")
        since = self.headers.get("If-Modified-Since")
        if match is not None:
            fresh = etag in [m.strip() for m in match.split(",")]
        elif since is not None:
            try:
                fresh = email.utils.parsedate_to_datetime(since).timestamp() >= mtime
            except (TypeError, ValueError):
                fresh = False
        else:
            fresh = False
        if fresh:
            self.send_response(304)
            for name, value in validators:
                self.send_header(name, value)
            self.send_header("Connection", "close")
            self.end_headers()
            return
        if render is not None:
            data = render(data)
        self.send_head(200, len(data), "application/json" if render else "text/plain",
                       extra=validators)
        self.wfile.write(data)

    def cut_answer(self, mode, relative):
        data = self.file_bytes(relative)
        if data is None:
            return self.error_page(404)
        validators = [("ETag", '"cut"'), ("Last-Modified", email.utils.formatdate(usegmt=True))]
        if mode == "partial":
            half = data[: len(data) // 2]
            extra = validators + [("Content-Range", "bytes 0-%d/%d" % (len(half) - 1, len(data)))]
            self.send_head(206, len(half), extra=extra)
            self.wfile.write(half)
            return
        packed = bytearray(gzip.compress(data))
        gzipped = validators + [("Content-Encoding", "gzip")]
        if mode == "gzip-short":
            packed = packed[:-100]
            self.send_head(200, len(packed), extra=gzipped)
        elif mode == "gzip-cut":
            packed = packed[: len(packed) * 6 // 10]
            self.send_head(200, None, extra=gzipped)
        else:
            # The trailer: CRC32, then the length modulo 2^32, both little-endian.
            packed[-8 if mode == "gzip-bad-crc" else -4] ^= 0x01
            self.send_head(200, len(packed), extra=gzipped)
        self.wfile.write(bytes(packed))

    def icy_stream(self, relative):
        data = self.file_bytes(relative)
        if not data:
            return self.error_page(404)
        raw_query = urllib.parse.urlsplit(self.path).query
        title = b""
        mime, plain = "audio/mpeg", False
        for pair in raw_query.split("&"):
            name, _, value = pair.partition("=")
            if name == "title":
                title = urllib.parse.unquote_to_bytes(value.replace("+", " "))
            elif name == "type":
                mime = urllib.parse.unquote(value)
            elif name == "meta":
                plain = value == "no"
        metaint = 8000
        with_meta = not plain and self.headers.get("Icy-MetaData", "") == "1"
        extra = [] if plain else [("icy-name", "Lumra test stream")]
        if with_meta:
            extra.append(("icy-metaint", str(metaint)))
        self.send_head(200, None, mime, extra)
        text = b"StreamTitle='" + title + b"';"
        blocks = (len(text) + 15) // 16
        meta = bytes([blocks]) + text.ljust(blocks * 16, b"\0")
        position = 0
        sent_title = False
        while not STOP.is_set():
            if not with_meta:
                piece = data[position : position + metaint]
                position = (position + len(piece)) % len(data)
                self.wfile.write(piece)
                continue
            piece = b""
            while len(piece) < metaint:
                take = data[position : position + metaint - len(piece)]
                piece += take
                position = (position + len(take)) % len(data)
            self.wfile.write(piece)
            # The title once, then empty blocks: a title is sent again only when it changes.
            self.wfile.write(meta if not sent_title else b"\0")
            sent_title = True

    def error_page(self, status):
        reason = self.responses.get(status, ("Status",))[0]
        page = ("<html><head><title>%d %s</title></head><body><h1>%d %s</h1></body></html>\n"
                % (status, reason, status, reason)).encode()
        self.send_head(status, len(page), "text/html")
        self.wfile.write(page)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = False

    def handle_error(self, request, client_address):
        # Clients that go away mid-answer are the point of most modes.
        if not isinstance(sys.exc_info()[1], (ConnectionError, BrokenPipeError, OSError)):
            super().handle_error(request, client_address)


def render_times(data):
    """@NOW@ and @AGO-N@ of a state document filled in with times of this moment."""
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)

    def iso(moment):
        return moment.strftime("%Y-%m-%dT%H:%M:%SZ").encode()

    data = data.replace(b"@NOW@", iso(now))
    return re.sub(rb"@AGO-(\d+)@", lambda m: iso(now - datetime.timedelta(seconds=int(m.group(1)))), data)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=".")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--mode", default="ok")
    parser.add_argument("--redirect-to", default="")
    parser.add_argument("--huge-bytes", type=int, default=50 * 1024 * 1024)
    parser.add_argument("--random-bytes", type=int, default=64 * 1024)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--slow-chunk", type=int, default=64)
    parser.add_argument("--slow-delay", type=float, default=0.1)
    parser.add_argument("--log", default="")
    parser.add_argument("--ignore-stdin", action="store_true")
    parser.add_argument("--tls-cert", default="")
    parser.add_argument("--tls-key", default="")
    parser.add_argument("--free-port", action="store_true")
    options = parser.parse_args()

    if options.free_port:
        print(free_port(), flush=True)
        return

    server = Server(("127.0.0.1", options.port), Handler)
    server.options = options
    if options.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.tls_cert, options.tls_key or None)
        # The handshake happens in the handler's thread, on its first read: a client that
        # never completes it holds only its own connection.
        server.socket = context.wrap_socket(server.socket, server_side=True,
                                            do_handshake_on_connect=False)
    server.seen = set()  # paths asked for with ?later=
    server.lock = threading.Lock()
    print(server.server_address[1], flush=True)

    signal.signal(signal.SIGTERM, lambda *_: STOP.set())
    signal.signal(signal.SIGINT, lambda *_: STOP.set())
    if not options.ignore_stdin:
        def watch_stdin():
            try:
                while sys.stdin.buffer.read(4096):
                    pass
            except OSError:
                pass
            STOP.set()
        threading.Thread(target=watch_stdin, daemon=True).start()

    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()
    while not STOP.wait(0.2):
        pass
    server.shutdown()
    server.server_close()
    sys.stdout.flush()
    os._exit(0)  # handler threads may still be holding connections


if __name__ == "__main__":
    main()
