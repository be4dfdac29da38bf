#!/usr/bin/env python3
"""A small HTTP proxy on loopback that tells every request it is sent, for tests of which
transfers go through a proxy and which go direct.

    loggingproxy.py

Listens on 127.0.0.1 on a free port and prints the port as its first line. Then, for every
request it is sent, one line "METHOD TARGET" (the absolute address of a proxied GET, or
"CONNECT HOST:PORT" for a tunnel), flushed at once. It forwards plain http requests and
CONNECT tunnels to 127.0.0.1 (or localhost, [::1]) only: any other target is answered 403 and
nothing leaves the machine. The answer is relayed as it comes, so an endless stream (an Icecast
mount) plays through it. It exits when standard input reaches its end, and on SIGTERM.
"""

import signal
import socket
import sys
import threading
import urllib.parse

LOOPBACK = {"127.0.0.1", "localhost", "::1"}


def say(lock, line):
    with lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def relay(source, target):
    try:
        while True:
            chunk = source.recv(65536)
            if not chunk:
                break
            target.sendall(chunk)
    except OSError:
        pass
    finally:
        for s in (source, target):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return None, b""
        data += chunk
        if len(data) > 65536:
            return None, b""
    head, _, rest = data.partition(b"\r\n\r\n")
    return head.decode("latin-1").split("\r\n"), rest


def refuse(conn, status):
    conn.sendall(f"HTTP/1.1 {status}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n".encode())


def serve(conn, lock):
    upstream = None
    try:
        lines, rest = read_head(conn)
        if not lines:
            return
        parts = lines[0].split(" ")
        if len(parts) != 3:
            refuse(conn, "400 Bad Request")
            return
        method, target, version = parts
        say(lock, f"{method} {target}")
        if method == "CONNECT":
            host, _, port = target.rpartition(":")
            host = host.strip("[]")
            if host not in LOOPBACK or not port.isdigit():
                refuse(conn, "403 Forbidden")
                return
            upstream = socket.create_connection((host, int(port)), timeout=10)
            conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            if rest:
                upstream.sendall(rest)
        else:
            url = urllib.parse.urlsplit(target)
            if url.scheme != "http" or url.hostname not in LOOPBACK:
                refuse(conn, "403 Forbidden")
                return
            upstream = socket.create_connection((url.hostname, url.port or 80), timeout=10)
            path = urllib.parse.urlunsplit(("", "", url.path or "/", url.query, ""))
            headers = [h for h in lines[1:] if not h.lower().startswith("proxy-")]
            request = f"{method} {path} {version}\r\n" + "".join(h + "\r\n" for h in headers)
            upstream.sendall(request.encode("latin-1") + b"\r\n" + rest)
        upstream.settimeout(None)
        back = threading.Thread(target=relay, args=(upstream, conn), daemon=True)
        back.start()
        relay(conn, upstream)
        back.join()
    except OSError:
        pass
    finally:
        for s in (conn, upstream):
            if s is not None:
                s.close()


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    lock = threading.Lock()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    say(lock, str(listener.getsockname()[1]))

    def accept():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=serve, args=(conn, lock), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    sys.stdin.read()
    listener.close()


if __name__ == "__main__":
    main()
