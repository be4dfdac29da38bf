#!/usr/bin/env python3
"""A TCP relay on loopback that can fail the way a network does, for tests and benchmarks of
how a player gets over a loss of its stream.

    faultrelay.py TARGET_PORT

Listens on 127.0.0.1 on a free port, prints the port as its first line, and relays every
connection to 127.0.0.1:TARGET_PORT (nothing else: nothing leaves the machine). Commands on
standard input, one a line, each answered "ok" on standard output once done:
  cut    every connection is reset (RST) and new ones are refused (a router restart);
  hole   every connection is held: nothing passes either way, new ones are accepted and held
         too (packets lost);
  pass   back to relaying (a cut relay listens on the same port again; held connections go on
         where they stopped).
It exits when standard input reaches its end, and on SIGTERM.
"""

import signal
import socket
import struct
import sys
import threading

lock = threading.Lock()
flowing = threading.Event()
flowing.set()
connections = set()  # (client, upstream) pairs alive


def close_hard(sock):
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    try:
        sock.close()
    except OSError:
        pass


def pump(source, target, pair):
    try:
        while True:
            chunk = source.recv(65536)
            if not chunk:
                break
            # Held while there is a hole: the bytes wait here, as they would in the network.
            flowing.wait()
            with lock:
                if pair not in connections:
                    break
            target.sendall(chunk)
    except OSError:
        pass
    finally:
        with lock:
            gone = pair in connections
            connections.discard(pair)
        if gone:
            for s in pair:
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                s.close()


def serve(listener, target_port):
    while True:
        try:
            client, _ = listener.accept()
        except OSError:
            return  # closed by cut
        flowing.wait()
        try:
            upstream = socket.create_connection(("127.0.0.1", target_port), timeout=10)
            upstream.settimeout(None)
        except OSError:
            close_hard(client)
            continue
        pair = (client, upstream)
        with lock:
            connections.add(pair)
        threading.Thread(target=pump, args=(client, upstream, pair), daemon=True).start()
        threading.Thread(target=pump, args=(upstream, client, pair), daemon=True).start()


def listen(port=0):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(64)
    return listener


def main():
    if len(sys.argv) != 2 or not sys.argv[1].isdigit():
        sys.stderr.write("usage: faultrelay.py TARGET_PORT\n")
        return 2
    target_port = int(sys.argv[1])
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    listener = listen()
    port = listener.getsockname()[1]
    print(port, flush=True)
    threading.Thread(target=serve, args=(listener, target_port), daemon=True).start()
    for line in sys.stdin:
        word = line.strip()
        if word == "cut":
            # A close alone leaves the socket listening while the accept above still waits on
            # it; shutting it down wakes that accept and refuses every new connection.
            try:
                listener.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            listener.close()
            with lock:
                pairs = list(connections)
                connections.clear()
            for pair in pairs:
                for s in pair:
                    close_hard(s)
            listener = None
        elif word == "hole":
            flowing.clear()
        elif word == "pass":
            if listener is None:
                listener = listen(port)
                threading.Thread(target=serve, args=(listener, target_port), daemon=True).start()
            flowing.set()
        else:
            print("error: unknown command %r" % word, flush=True)
            continue
        print("ok", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
