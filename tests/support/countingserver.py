#!/usr/bin/env python3
"""Loopback HTTP server that counts how many connections are open at once, for tests of a
bound on concurrent connections.

    countingserver.py [--hold S] [--status NNN]

Listens on 127.0.0.1 on a free port and prints the port as its first line. Every connection
is held for S seconds (default 1) after its request arrived, then answered with NNN (default
503) and an empty body, and closed. Each time a connection opens it prints "open N", N the
connections open now (including this one); each time one is done, "closed N". A connection is
done when its answer is about to go out (the client may open its next one as soon as it has the
answer, before this server has closed the old one) or when the client went. When standard
input reaches its end it prints "most M total T" (the most open at once, all accepted) and
exits; it also exits on SIGTERM.
"""

import argparse
import signal
import socket
import sys
import threading


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hold", type=float, default=1.0)
    parser.add_argument("--status", type=int, default=503)
    opts = parser.parse_args()

    lock = threading.Lock()
    state = {"open": 0, "most": 0, "total": 0}

    def say(line):
        with lock:
            sys.stdout.write(line + "\n")
            sys.stdout.flush()

    def serve(conn):
        with lock:
            state["open"] += 1
            state["total"] += 1
            state["most"] = max(state["most"], state["open"])
            now = state["open"]
        say(f"open {now}")
        counted = [True]

        def done():
            if not counted[0]:
                return
            counted[0] = False
            with lock:
                state["open"] -= 1
                left = state["open"]
            say(f"closed {left}")

        try:
            conn.settimeout(opts.hold + 5)
            request = b""
            while b"\r\n\r\n" not in request:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                request += chunk
            if request:
                # Held open the whole time; a client that goes early ends the wait.
                conn.settimeout(opts.hold)
                try:
                    if conn.recv(1) == b"":
                        raise ConnectionError
                except socket.timeout:
                    pass
                done()
                conn.sendall(f"HTTP/1.0 {opts.status} Held\r\nContent-Length: 0\r\n"
                             "Connection: close\r\n\r\n".encode())
        except (OSError, ConnectionError):
            pass
        finally:
            done()
            conn.close()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    say(str(listener.getsockname()[1]))

    def accept():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=serve, args=(conn,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    for _ in sys.stdin:
        pass
    with lock:
        summary = f"most {state['most']} total {state['total']}"
    say(summary)


if __name__ == "__main__":
    main()
