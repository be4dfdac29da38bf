#!/usr/bin/env python3
"""A real Icecast 2 server on 127.0.0.1 with test-tone sources, for tests, benchmarks and demos.

Usage:
    scripts/streamserver.py --mount a.mp3:mp3:64 --mount b.ogg:vorbis:64 [--webroot DIR]
                            [--say NAME:LANG:TEXT] [--port N] [--no-stdin] [--stop-grace S]
                            [--burst-size BYTES]

Each --mount NAME:CODEC:KBITS[:CHARSET] starts one gst-launch-1.0 source that feeds an audiotestsrc tone
(its own frequency per mount) encoded as CODEC (mp3, mp3-vbr: lame's VBR, whose KBITS only names
it, vorbis, opus, aac, or opus-icy: Ogg Opus whose rate only the server's icy-br header tells) at KBITS kbit/s to the mount /NAME; CHARSET (e.g. windows-1250, UTF-8) is the code page in
which Icecast sends that mount's ICY titles (its default: ISO8859-1). --say NAME:LANG:TEXT lays TEXT, spoken once by espeak-ng in language LANG and then
looped with a pause, over that mount's tone (without espeak-ng the tone plays alone). --webroot DIR makes Icecast serve DIR's files as static pages (for example a
station list "lista.txt"; its "index.html", when there is one, also answers "/"); without it the
server's stock pages are served. --burst-size BYTES is what a new listener gets at once from
what the mount sent before (Icecast's burst-on-connect; default 65535, some 8 s at 64 kbit/s):
a listener hears a title change only once it has played that far.

When every mount really streams (its URL answers 200 with audio), ONE JSON line goes to stdout:
    {"port": 1234, "base": "http://127.0.0.1:1234/",
     "mounts": {"a.mp3": "http://127.0.0.1:1234/a.mp3", ...}}
If the server or a source cannot be started, a message goes to stderr and the exit code is 1.

Afterwards it reads commands from stdin, one a line, and answers each with one JSON line:
    kill NAME    stops the source of mount NAME; answers {"killed": NAME} once the mount is gone
    start NAME   (re)starts it;                 answers {"started": NAME} once it streams again
    title NAME TEXT sets the song title of mount NAME (TEXT: the rest of the line, UTF-8) through
                 Icecast's admin metadata call; listeners get it in the mount's CHARSET.
                 Answers {"title": NAME}
    stall NAME S freezes the source of mount NAME (SIGSTOP to its process group) for S seconds,
                 then lets it go on (SIGCONT); answers {"stalled": NAME} at once. Listeners get
                 no bytes meanwhile, and the mount stays up while S is below Icecast's source
                 timeout (10 s): a network stall, not a drop.
    down         stops the whole server, every source with it: its port refuses connections,
                 as a server behind a lost network would; answers {"down": PORT} once it is gone
    up           starts the server again on the same port with every source; answers
                 {"up": PORT} once every mount streams again
    quit         stops everything
An unknown command answers {"error": "..."}.

It runs until stdin closes (the parent went away), "quit", SIGTERM or SIGINT; then it stops
every process it started (each in a process group of its own) and removes its temporary
directory. With --no-stdin it ignores stdin and runs until a signal, for use from a shell.

The config is written into a temporary directory; the server binds 127.0.0.1 only, on a free
port chosen at random unless --port is given. Passwords are made anew for every run and are
never printed. Icecast refuses to run as root unless told to change owner, so the
<changeowner> block (user icecast2, group icecast) is written only when the effective user is
root; the log directory is then handed to that user, and the web root is made readable to it.
"""

import argparse
import base64
import ctypes
import json
import os
import pwd
import secrets
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request
import wave
from xml.sax.saxutils import escape

CODECS = {
    "mp3": "lamemp3enc target=bitrate bitrate={kbits} cbr=true",
    "mp3-vbr": "lamemp3enc target=quality quality={vbr_quality}",
    "vorbis": "vorbisenc bitrate={bits} ! oggmux",
    "opus": "audioresample ! opusenc bitrate={bits} ! oggmux",
    "aac": "avenc_aac bitrate={bits} ! aacparse ! audio/mpeg,mpegversion=4,stream-format=adts",
    "opus-icy": "audioresample ! opusenc bitrate={bits} ! oggmux",
}

# shout2send carries only MP3, Ogg and WebM: these codecs go through our own source client
# (SourceFeeder) instead, with the content type Icecast announces to listeners.
# The source client announces the rate (Ice-Bitrate), which Icecast passes on to listeners as
# icy-br; "opus-icy" is an Ogg Opus stream whose rate is told by that header alone.
# lame's VBR quality for mp3-vbr (0 best .. 9), which lands near 100 kbit/s on a tone.
VBR_QUALITY = 6

FED_CODECS = {"aac": "audio/aac", "opus-icy": "audio/ogg"}

START_TIMEOUT = 20.0


def log(message):
    print(f"streamserver: {message}", file=sys.stderr, flush=True)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def die_with_parent():
    """Runs in each child before exec: its own process group, and SIGKILL when we die."""
    os.setpgrp()
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        PR_SET_PDEATHSIG = 1
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    except OSError:
        pass


def stop_group(proc, grace):
    """Ends proc's whole process group: SIGTERM, then SIGKILL after grace seconds."""
    if proc is None or proc.poll() is not None:
        return
    try:
        os.killpg(proc.pid, signal.SIGTERM)
        os.killpg(proc.pid, signal.SIGCONT)  # a stalled group sees its SIGTERM only when running
    except ProcessLookupError:
        return
    try:
        proc.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()


def reachable_by_others(path):
    """Whether every directory on the way to path lets other users through."""
    path = os.path.abspath(path)
    while True:
        if not os.stat(path).st_mode & 0o001:
            return False
        parent = os.path.dirname(path)
        if parent == path:
            return True
        path = parent


def temp_base():
    """Where our temporary directory goes. As root, Icecast runs as icecast2 and must reach its
    log directory in there: a private TMPDIR/TEMP (a test's own temporary directory, say) will
    not do, then /tmp is taken."""
    base = tempfile.gettempdir()
    if os.geteuid() == 0 and not reachable_by_others(base):
        return "/tmp"
    return base


class Mount:
    def __init__(self, given, index):
        parts = given.split(":")
        if (len(parts) not in (3, 4) or parts[1] not in CODECS or not parts[2].isdigit()
                or not parts[0] or (len(parts) == 4 and not parts[3])):
            raise ValueError(f"bad --mount {given!r}: want NAME:{'|'.join(CODECS)}:KBITS[:CHARSET]")
        self.name, self.codec, self.kbits = parts[0].lstrip("/"), parts[1], int(parts[2])
        self.charset = parts[3] if len(parts) == 4 else None
        # Distinct tones, so a listener can tell the mounts apart.
        self.frequency = 330 + 110 * index
        self.proc = None
        self.resume = None  # the timer that ends a stall
        self.voice = None  # (raw PCM file, sample rate) of the spoken name, looped over the tone

    def pipeline(self, port, password):
        encoder = CODECS[self.codec].format(kbits=self.kbits, bits=self.kbits * 1000,
                                           vbr_quality=VBR_QUALITY)
        if self.codec in FED_CODECS:
            sink = "fdsink fd=1"  # SourceFeeder reads it from our end of the pipe
        else:
            sink = (f"shout2send ip=127.0.0.1 port={port} password={password} "
                    f"mount=/{self.name} streamname={self.name}")
        if self.voice is not None:
            # The spoken name's loop sends tags again and again, and shout2send would put its
            # "Unknown - Unknown" over the title set through the admin call each time.
            sink = sink.replace("shout2send ", "shout2send send-title-info=false ")
        volume = 0.3 if self.voice is None else 0.08
        tone = (f"audiotestsrc is-live=true freq={self.frequency} volume={volume} "
                f"! audio/x-raw,rate=44100,channels=2")
        if self.voice is None:
            return f"{tone} ! audioconvert ! {encoder} ! {sink}"
        # The live tone paces the mixer; the spoken name runs in a loop on top of it.
        path, rate = self.voice
        return (
            f"audiomixer name=mix ! audioconvert ! {encoder} ! {sink} "
            f"{tone} ! mix. "
            f"multifilesrc location={shlex.quote(path)} loop=true "
            f"! rawaudioparse use-sink-caps=false format=pcm pcm-format=s16le sample-rate={rate} "
            f"num-channels=1 ! audioconvert ! audioresample ! audio/x-raw,rate=44100,channels=2 ! mix."
        )


class SourceFeeder(threading.Thread):
    """Icecast's source protocol for one mount whose encoder writes to a pipe: an HTTP PUT with
    the source password, then the encoded bytes as they come. When the encoder ends, the
    connection closes and Icecast drops the mount; when Icecast goes, the encoder's writes fail
    and it ends."""

    def __init__(self, mount, port, password):
        super().__init__(daemon=True)
        self.out = mount.proc.stdout  # the feeder owns our end of the pipe from here on
        self.mount, self.port, self.password = mount, port, password

    def run(self):
        try:
            with self.out, socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
                auth = base64.b64encode(f"source:{self.password}".encode()).decode()
                s.sendall(
                    f"PUT /{self.mount.name} HTTP/1.1\r\n"
                    f"Host: 127.0.0.1:{self.port}\r\n"
                    f"Authorization: Basic {auth}\r\n"
                    f"Content-Type: {FED_CODECS[self.mount.codec]}\r\n"
                    f"Ice-Name: {self.mount.name}\r\n"
                    f"Ice-Public: 0\r\n"
                    f"Ice-Bitrate: {self.mount.kbits}\r\n"
                    f"Expect: 100-continue\r\n\r\n".encode()
                )
                answer = s.recv(1024)
                if not answer.startswith((b"HTTP/1.1 100", b"HTTP/1.0 200", b"HTTP/1.1 200")):
                    status = answer.split(b"\r\n")[0].decode(errors="replace")
                    log(f"icecast2 refused the source of {self.mount.name}: {status}")
                    return
                s.settimeout(None)
                while chunk := self.out.read1(65536):
                    s.sendall(chunk, socket.MSG_NOSIGNAL)  # SIGPIPE would end the whole server
        except OSError:
            pass  # the server or the encoder went away: either way the mount is gone


class StreamServer:
    def __init__(self, mounts, webroot, port, grace, voices=None, burst=65535):
        self.mounts = {m.name: m for m in mounts}
        self.voices = voices or {}  # mount name: (espeak-ng language, text)
        self.webroot = webroot
        self.port = port
        self.grace = grace
        self.burst = burst
        self.password = secrets.token_hex(16)
        self.admin_password = secrets.token_hex(16)
        self.icecast = None
        self.tmp = tempfile.mkdtemp(prefix="lumra-icecast-", dir=temp_base())
        self.devnull = open(os.devnull, "wb")

    def url(self, path=""):
        return f"http://127.0.0.1:{self.port}/{path}"

    # Icecast

    def write_config(self):
        root = os.geteuid() == 0
        logdir = os.path.join(self.tmp, "log")
        path = os.path.join(self.tmp, "icecast.xml")
        shutil.rmtree(logdir, ignore_errors=True)
        if os.path.exists(path):
            os.remove(path)
        os.mkdir(logdir)
        webroot = self.webroot or "/usr/share/icecast2/web"
        # A web root with a front page answers "/" with it, as a web server would.
        alias = ""
        if self.webroot and os.path.isfile(os.path.join(self.webroot, "index.html")):
            alias = '<alias source="/" destination="/index.html"/>'
        owner = ""
        if root:
            user = pwd.getpwnam("icecast2")
            os.chown(logdir, user.pw_uid, user.pw_gid)
            os.chmod(self.tmp, 0o711)  # icecast2 must reach its log directory
            if self.webroot:
                for dirpath, dirnames, filenames in os.walk(self.webroot):
                    os.chmod(dirpath, os.stat(dirpath).st_mode | 0o555)
                    for f in filenames:
                        p = os.path.join(dirpath, f)
                        os.chmod(p, os.stat(p).st_mode | 0o444)
                if not reachable_by_others(os.path.dirname(os.path.abspath(self.webroot))):
                    log(f"icecast2 cannot reach the web root {self.webroot}: a directory on "
                        "the way is closed to other users")
            owner = "<changeowner><user>icecast2</user><group>icecast</group></changeowner>"
        mounts = "".join(
            f"<mount><mount-name>/{escape(m.name)}</mount-name>"
            f"<charset>{escape(m.charset)}</charset></mount>"
            for m in self.mounts.values() if m.charset)
        config = f"""<icecast>
  <location>loopback</location>
  <admin>lumra@localhost</admin>
  <hostname>127.0.0.1</hostname>
  <limits>
    <clients>200</clients>
    <sources>{len(self.mounts) + 4}</sources>
    <queue-size>524288</queue-size>
    <client-timeout>30</client-timeout>
    <header-timeout>15</header-timeout>
    <source-timeout>10</source-timeout>
    <burst-on-connect>1</burst-on-connect>
    <burst-size>{self.burst}</burst-size>
  </limits>
  <authentication>
    <source-password>{self.password}</source-password>
    <relay-password>{self.admin_password}</relay-password>
    <admin-user>admin</admin-user>
    <admin-password>{self.admin_password}</admin-password>
  </authentication>
  <listen-socket>
    <port>{self.port}</port>
    <bind-address>127.0.0.1</bind-address>
  </listen-socket>
  <fileserve>1</fileserve>
  <paths>
    <basedir>/usr/share/icecast2</basedir>
    <logdir>{escape(logdir)}</logdir>
    <webroot>{escape(os.path.abspath(webroot))}</webroot>
    <adminroot>/usr/share/icecast2/admin</adminroot>
    {alias}
  </paths>
  <logging>
    <accesslog>access.log</accesslog>
    <errorlog>error.log</errorlog>
    <loglevel>2</loglevel>
    <logsize>10000</logsize>
  </logging>
  <security>
    <chroot>0</chroot>
    {owner}
  </security>
  {mounts}
</icecast>
"""
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write(config)
        return path

    def error_log_tail(self):
        try:
            with open(os.path.join(self.tmp, "log", "error.log"), errors="replace") as f:
                return " | ".join(line.strip() for line in f.readlines()[-3:])
        except OSError:
            return ""

    def answers(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=0.5) as s:
                s.sendall(b"GET /lumra-probe HTTP/1.0\r\n\r\n")
                return s.recv(12).startswith(b"HTTP/")
        except OSError:
            return False

    def start_icecast(self):
        fixed_port = self.port is not None
        for _attempt in range(3):  # a free port can be taken before icecast binds it
            if not fixed_port:
                self.port = free_port()
            config = self.write_config()
            self.icecast = subprocess.Popen(
                ["icecast2", "-c", config],
                stdin=subprocess.DEVNULL,
                stdout=self.devnull,
                stderr=subprocess.PIPE,
                preexec_fn=die_with_parent,
            )
            deadline = time.monotonic() + START_TIMEOUT
            while time.monotonic() < deadline and self.icecast.poll() is None:
                if self.answers():
                    return
                time.sleep(0.05)
            err = self.icecast.stderr.read().decode(errors="replace") if self.icecast.poll() is not None else ""
            err = err.strip() or self.error_log_tail()
            stop_group(self.icecast, self.grace)
            log(f"icecast2 did not start on port {self.port}: {err or 'no answer'}")
            if fixed_port:
                break
        raise RuntimeError("icecast2 could not be started")

    # Sources

    def mount_streams(self, mount):
        """Whether /NAME answers 200 (a source is connected)."""
        try:
            with urllib.request.urlopen(self.url(mount.name), timeout=2) as r:
                return r.status == 200 and len(r.read(16)) > 0
        except (urllib.error.URLError, OSError):
            return False

    def set_title(self, mount, text):
        query = urllib.parse.urlencode({"mount": "/" + mount.name, "mode": "updinfo",
                                        "song": text, "charset": "UTF-8"})
        request = urllib.request.Request(self.url("admin/metadata?" + query))
        auth = base64.b64encode(f"admin:{self.admin_password}".encode()).decode()
        request.add_header("Authorization", "Basic " + auth)
        with urllib.request.urlopen(request, timeout=5) as r:
            r.read()

    def start_source(self, mount):
        if mount.proc is not None and mount.proc.poll() is None:
            return
        fed = mount.codec in FED_CODECS
        mount.proc = subprocess.Popen(
            ["gst-launch-1.0", "-q", *shlex.split(mount.pipeline(self.port, self.password))],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE if fed else self.devnull,
            stderr=self.devnull,
            preexec_fn=die_with_parent,
        )
        if fed:
            SourceFeeder(mount, self.port, self.password).start()

    def source_streams(self, mount):
        """Whether the mount streams; a source that gave up is started again. Right after a
        source was stopped, icecast can still hold the mount for a moment and turn the new
        source away, which ends its gst-launch."""
        if mount.proc is not None and mount.proc.poll() is not None:
            time.sleep(0.2)
            self.start_source(mount)
        return self.mount_streams(mount)

    def wait_until(self, test, what):
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            if test():
                return
            time.sleep(0.05)
        raise RuntimeError(f"timed out waiting for {what}")

    def render_voice(self, mount, language, text, index):
        """Speaks text once with espeak-ng into a raw PCM loop: the words, then a pause."""
        wav = os.path.join(self.tmp, f"voice-{index}.wav")
        try:
            subprocess.run(["espeak-ng", "-v", language, "-s", "140", "-w", wav, text],
                           check=True, stdin=subprocess.DEVNULL, stdout=self.devnull,
                           stderr=subprocess.PIPE, timeout=30)
            with wave.open(wav) as w:
                if w.getsampwidth() != 2 or w.getnchannels() != 1:
                    raise OSError("espeak-ng wrote an unexpected sample format")
                rate, frames = w.getframerate(), w.readframes(w.getnframes())
        except (OSError, subprocess.SubprocessError, wave.Error) as e:
            log(f"no spoken name for {mount.name} ({e}); its tone alone plays")
            return
        pcm = wav[:-4] + ".pcm"
        with open(pcm, "wb") as f:
            f.write(frames + bytes(2 * rate * 3))
        os.remove(wav)
        mount.voice = (pcm, rate)

    def start_all(self):
        for index, (name, (language, text)) in enumerate(self.voices.items()):
            self.render_voice(self.mounts[name], language, text, index)
        self.start_icecast()
        for m in self.mounts.values():
            self.start_source(m)
        for m in self.mounts.values():
            self.wait_until(lambda: self.source_streams(m), f"mount {m.name}")

    def stall(self, mount, seconds):
        """Freezes the mount's source for seconds; a stall still running is cut short first."""
        self.unstall(mount)
        if mount.proc is None or mount.proc.poll() is not None:
            raise RuntimeError(f"mount {mount.name} has no source running")
        os.killpg(mount.proc.pid, signal.SIGSTOP)
        mount.resume = threading.Timer(seconds, self.unstall, (mount,))
        mount.resume.daemon = True
        mount.resume.start()

    @staticmethod
    def unstall(mount):
        if mount.resume is None:
            return
        mount.resume.cancel()
        mount.resume = None
        if mount.proc is not None and mount.proc.poll() is None:
            try:
                os.killpg(mount.proc.pid, signal.SIGCONT)
            except ProcessLookupError:
                pass

    def take_down(self):
        for m in self.mounts.values():
            self.unstall(m)
            stop_group(m.proc, self.grace)
        stop_group(self.icecast, self.grace)
        self.icecast = None
        self.wait_until(lambda: not self.answers(), "the server to go")

    def bring_up(self):
        """The same port again (a listener reconnects to the address it had)."""
        if self.icecast is not None and self.icecast.poll() is None:
            return
        self.start_icecast()  # on self.port, the one it had
        for m in self.mounts.values():
            m.proc = None
            self.start_source(m)
        for m in self.mounts.values():
            self.wait_until(lambda: self.source_streams(m), f"mount {m.name}")

    def stop_all(self):
        for m in self.mounts.values():
            self.unstall(m)
            stop_group(m.proc, self.grace)
        stop_group(self.icecast, self.grace)
        self.devnull.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    # Control

    def command(self, line):
        words = line.split()
        if not words:
            return None
        if words[0] == "quit":
            raise SystemExit(0)
        if words == ["down"]:
            self.take_down()
            return {"down": self.port}
        if words == ["up"]:
            self.bring_up()
            return {"up": self.port}
        if words[0] == "title" and len(words) >= 2:
            m = self.mounts.get(words[1].lstrip("/"))
            if m is None:
                return {"error": f"no mount {words[1]!r}"}
            text = line.strip().split(None, 2)[2] if len(words) > 2 else ""
            try:
                self.set_title(m, text)
            except (urllib.error.URLError, OSError) as e:
                # Icecast closes the connection on a request line past its limit (a title of
                # some 4,000 bytes): the server goes on, the title stays as it was.
                return {"error": f"icecast2 refused the title: {e}"}
            return {"title": m.name}
        wanted = {"kill": 2, "start": 2, "stall": 3}
        if wanted.get(words[0]) != len(words):
            return {"error": f"unknown command {line.strip()!r}"}
        m = self.mounts.get(words[1].lstrip("/"))
        if m is None:
            return {"error": f"no mount {words[1]!r}"}
        if words[0] == "stall":
            try:
                seconds = float(words[2])
            except ValueError:
                return {"error": f"not a number of seconds: {words[2]!r}"}
            self.stall(m, seconds)
            return {"stalled": m.name}
        if words[0] == "kill":
            self.unstall(m)
            stop_group(m.proc, self.grace)
            self.wait_until(lambda: not self.mount_streams(m), f"mount {m.name} to go")
            return {"killed": m.name}
        self.start_source(m)
        self.wait_until(lambda: self.source_streams(m), f"mount {m.name}")
        return {"started": m.name}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--mount", action="append", default=[], metavar="NAME:CODEC:KBITS")
    parser.add_argument("--webroot", metavar="DIR")
    parser.add_argument("--say", action="append", default=[], metavar="NAME:LANG:TEXT",
                        help="mount NAME speaks TEXT (espeak-ng language LANG) over its tone")
    parser.add_argument("--port", type=int)
    parser.add_argument("--no-stdin", action="store_true", help="run until a signal")
    parser.add_argument("--stop-grace", type=float, default=5.0, metavar="S",
                        help="seconds between SIGTERM and SIGKILL when stopping (default 5)")
    parser.add_argument("--burst-size", type=int, default=65535, metavar="BYTES",
                        help="bytes a new listener gets at once (default 65535)")
    args = parser.parse_args()
    try:
        mounts = [Mount(given, i) for i, given in enumerate(args.mount)]
    except ValueError as e:
        parser.error(str(e))
    if len({m.name for m in mounts}) != len(mounts):
        parser.error("mount names must differ")
    voices = {}
    for given in args.say:
        name, _, rest = given.partition(":")
        language, _, text = rest.partition(":")
        if name.lstrip("/") not in {m.name for m in mounts} or not language or not text:
            parser.error(f"bad --say {given!r}: want NAME:LANG:TEXT for a NAME given with --mount")
        voices[name.lstrip("/")] = (language, text)
    if args.webroot and not os.path.isdir(args.webroot):
        parser.error(f"--webroot {args.webroot!r} is not a directory")

    def on_signal(signum, _frame):
        raise SystemExit(128 + signum)

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)

    server = StreamServer(mounts, args.webroot, args.port, args.stop_grace, voices,
                          max(0, args.burst_size))
    try:
        try:
            server.start_all()
        except RuntimeError as e:
            log(str(e))
            return 1
        reply = {
            "port": server.port,
            "base": server.url(),
            "mounts": {m.name: server.url(m.name) for m in mounts},
        }
        print(json.dumps(reply), flush=True)
        if args.no_stdin:
            while True:
                signal.pause()
        for line in sys.stdin:
            try:
                answer = server.command(line)
            except RuntimeError as e:
                answer = {"error": str(e)}
            if answer is not None:
                print(json.dumps(answer), flush=True)
        return 0
    finally:
        # Signals during the clean-up would leave children behind.
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        server.stop_all()


if __name__ == "__main__":
    sys.exit(main())
