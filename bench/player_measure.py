"""What a radio player costs and how it sounds, side by side; run by player_bench.sh.

    python3 player_measure.py --program PATH --floor PATH [--compare LABEL=PATH]... [--quick]
                              [--duration S] [--gap-seconds S] [--runs N] [--rounds N]
                              [--user NAME] [--no-root] [--program-env NAME=VALUE]...
                              [--cold-homes] [--no-goodvibes]

The players play the same 128 kbit/s MP3 sine-tone mount of a real Icecast on 127.0.0.1
(scripts/streamserver.py): the floors, Goodvibes (when installed) and this program (and each
--compare build of it, another build dir's lumra-radio, in a column of its own), all of them
as an ordinary user (USER, default nobody) with a HOME and
XDG_RUNTIME_DIR of their own and a session bus of that user's; this program then once more as
root, where its web engine has to run without its sandbox. The measuring (page frames, the
recording) stays root's. All of them play through pulsesink into the null sink of a private
PulseAudio, whose monitor parec records for the whole run; the windows run under one Xvfb (GLX
through Mesa's software rasteriser, as on a machine without a GPU) with openbox, so that a
window can be minimised. Each windowed player starts once in its new home first, unmeasured, so
that it finds what a first start leaves (settings, caches), as in a listener's home (not with
--cold-homes). Then
per player, one after the other, ROUNDS times (the table gives the median of the rounds, and
each round's figure when there are more):
  idle      window shown, nothing playing: CPU-seconds of the process tree over 30 s, from
            10 s after the window maps (the program's news ticker runs all the while), then
            the memory footprint;
  steady    one play of DURATION seconds after the sound starts (+2 s): pipeline
            PLAYING->PAUSED transitions (GStreamer's own GST_STATES log of the top-level
            pipeline), CPU over its first 30 s, then the memory footprint, then the same with
            the window minimised (after 5 s);
  runs      RUNS more plays, each: request -> first audio sample in the recording (warm start
            latency), then silent gaps >= 3 ms (below 5 % of the tone's peak) in GAP seconds
            from 1 s after the sound starts.
The floors are the program's own stack with nothing of the program on it (bench/floorplayer,
built with the project, --floor): floor A a bare web view with the program's engine settings
showing the same page (it plays nothing: idle figures only), floor B the same with a plain
playbin in its process playing the mount, floor C gst-launch-1.0 playbin. Every figure is
given as a ratio to floor B as well.
Memory footprint: distinct physical pages mapped by the process tree (pagemap), in MiB; "own"
is the part of them no process outside the tree maps (kpagecount); PSS is summed from
smaps_rollup. Needs root (pagemap gives page frames to root only). --program-env gives this
program more environment (QTWEBENGINE_CHROMIUM_FLAGS=..., say, to weigh an engine flag); --runs 0
leaves out the warm starts and gap runs.
"""

import argparse
import array
import json
import os
import pwd
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STREAMSERVER = os.path.join(ROOT, "scripts", "streamserver.py")
sys.path.insert(0, os.path.dirname(STREAMSERVER))
from proctree import process_tree  # noqa: E402
from streamserver import temp_base  # noqa: E402  (a web root Icecast, run as icecast2, can read)

RATE = 44100
CHANNELS = 2
TICKS = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")
CPU_SECONDS = 30
IDLE_SETTLE = 10
FIRST_SOUND_LEVEL = 32  # the null sink gives exact zeros when nothing plays
GAP_LEVEL = 0.05        # of the tone's peak
GAP_MIN_MS = 3.0

# The top level's state changes in GStreamer's GST_STATES log, e.g.
# "...:<playbin0> notifying about state-changed PLAYING to PAUSED (VOID_PENDING pending)".
STATE_CHANGE = re.compile(r"<([^>]+)> notifying about state-changed (\w+) to (\w+)")
CHILD = re.compile(r"<([^>]+)> child '([^']+)'")


def log(message):
    print(message, flush=True)


# ---------------------------------------------------------------------------------------------
# Processes


class Children:
    """Every process this run starts, each in a process group of its own, stopped at the end."""

    def __init__(self):
        self.procs = []

    def start(self, argv, **kw):
        kw.setdefault("stdin", subprocess.DEVNULL)
        kw.setdefault("stdout", subprocess.DEVNULL)
        kw.setdefault("stderr", subprocess.DEVNULL)
        proc = subprocess.Popen(argv, start_new_session=True, **kw)
        self.procs.append(proc)
        return proc

    @staticmethod
    def stop(proc, grace=5.0):
        if proc.poll() is None:
            try:
                os.killpg(proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                proc.wait(grace)
            except subprocess.TimeoutExpired:
                pass
        # Helpers left in the group (the web engine's, say) go too.
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            pass

    def stop_all(self):
        for proc in reversed(self.procs):
            self.stop(proc)
        self.procs = []


class Account:
    """Whom players run as: root (the bench itself, user None) or an ordinary user, started
    through setpriv with that user's groups. Each has a directory of its own below the run's
    work directory, owned by it: a runtime directory (0700, with the user's session bus) and
    the players' homes."""

    def __init__(self, bench, user):
        self.user = user
        if user is None:
            self.uid, self.gid, self.prefix, self.label = 0, 0, [], "root"
        else:
            entry = pwd.getpwnam(user)
            self.uid, self.gid = entry.pw_uid, entry.pw_gid
            if self.uid == 0:
                raise RuntimeError("--user %s is root" % user)
            self.prefix = ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.gid,
                           "--init-groups", "--"]
            self.label = user
        self.dir = self.mkdir(os.path.join(bench.work, "account-" + self.label), 0o755)
        self.rt = self.mkdir(os.path.join(self.dir, "runtime"), 0o700)
        self.bus = None

    def mkdir(self, path, mode=0o700):
        os.makedirs(path, exist_ok=True)
        os.chmod(path, mode)
        os.chown(path, self.uid, self.gid)
        return path

    def home(self, name):
        """A fresh home of name for one player, with its temporary directory: the path."""
        home = self.mkdir(os.path.join(self.dir, name))
        self.mkdir(os.path.join(home, "temp"))
        return home

    def env(self, base):
        env = dict(base, XDG_RUNTIME_DIR=self.rt, HOME=self.dir)
        if self.user is not None:
            env.update(USER=self.user, LOGNAME=self.user)
        if self.bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        return env

    def start_bus(self, children, base):
        path = os.path.join(self.rt, "bus")
        children.start(self.prefix + ["dbus-daemon", "--session", "--nofork",
                                      "--address=unix:path=" + path], env=self.env(base))
        end = time.monotonic() + 10
        while not os.path.exists(path) and time.monotonic() < end:
            time.sleep(0.1)
        if not os.path.exists(path):
            raise RuntimeError("the session bus of %s did not start" % self.label)
        self.bus = "unix:path=" + path


def cpu_seconds(top):
    """utime+stime+cutime+cstime summed over the tree: helpers that ended count through cutime."""
    total = 0
    for pid in process_tree(top):
        try:
            with open("/proc/%d/stat" % pid) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        total += sum(int(v) for v in fields[11:15])
    return total / TICKS


def cpu_over(top, seconds):
    before = cpu_seconds(top)
    time.sleep(seconds)
    return cpu_seconds(top) - before


def memory(top):
    """(footprint MiB, own MiB, PSS MiB, processes) of the tree."""
    counts = {}  # page frame: mappings of it inside the tree
    pss_kib = 0
    tree = process_tree(top)
    for pid in tree:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss_kib += int(line.split()[1])
            ranges, current = [], None
            with open("/proc/%d/smaps" % pid) as f:
                for line in f:
                    head = line.split(None, 1)[0]
                    if "-" in head and not head.endswith(":"):
                        lo, hi = head.split("-")
                        current = (int(lo, 16), int(hi, 16))
                    elif head == "Rss:" and current and int(line.split()[1]) > 0:
                        ranges.append(current)  # only what is resident: reservations are huge
            fd = os.open("/proc/%d/pagemap" % pid, os.O_RDONLY)
        except OSError:
            continue
        try:
            for lo, hi in ranges:
                entries = array.array("Q")
                try:
                    entries.frombytes(os.pread(fd, (hi - lo) // PAGE * 8, lo // PAGE * 8))
                except OSError:
                    continue
                for e in entries:
                    if e >> 63:  # present
                        pfn = e & ((1 << 55) - 1)
                        counts[pfn] = counts.get(pfn, 0) + 1
        finally:
            os.close(fd)
    own = 0
    try:
        fd = os.open("/proc/kpagecount", os.O_RDONLY)
        try:
            for pfn, inside in counts.items():
                mapped = int.from_bytes(os.pread(fd, 8, pfn * 8), "little")
                own += mapped <= inside
        finally:
            os.close(fd)
    except OSError:
        own = float("nan")
    mib = PAGE / 1048576
    return len(counts) * mib, own * mib, pss_kib / 1024, len(tree)


class LogReader(threading.Thread):
    """Reads a player's stderr line by line, keeping the arrival time of the lines it wants."""

    def __init__(self, stream, keep):
        super().__init__(daemon=True)
        self.stream, self.keep = stream, keep
        self.lines = []  # (monotonic time, line)
        self.children = set()
        self.lock = threading.Lock()

    def run(self):
        for raw in self.stream:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            m = CHILD.search(line)
            if m:
                self.children.add(m.group(2))
            if any(k in line for k in self.keep):
                with self.lock:
                    self.lines.append((time.monotonic(), line))

    def pauses(self, start, end):
        """PLAYING->PAUSED of the top-level pipeline between start and end."""
        with self.lock:
            lines = list(self.lines)
        n = 0
        for at, line in lines:
            m = STATE_CHANGE.search(line)
            if (m and start <= at <= end and m.group(2) == "PLAYING" and m.group(3) == "PAUSED"
                    and m.group(1) not in self.children):
                n += 1
        return n

    def count(self, text, start, end):
        with self.lock:
            return sum(1 for at, line in self.lines if start <= at <= end and text in line)

    def seen(self, text):
        with self.lock:
            return any(text in line for _, line in self.lines)


# ---------------------------------------------------------------------------------------------
# The recording


class Recorder(threading.Thread):
    """parec on the null sink's monitor for the whole run; finds where sound starts and keeps
    stretches of it for counting gaps."""

    CHUNK = 441 * CHANNELS * 2  # 10 ms

    def __init__(self, children, env):
        super().__init__(daemon=True)
        server = env["PULSE_SERVER"]
        # The run's own HOME and runtime directory: the client library keeps a cookie there.
        self.proc = children.start(
            ["parec", "-s", server, "-d", "null.monitor", "--format=s16le", "--rate=%d" % RATE,
             "--channels=%d" % CHANNELS, "--latency-msec=10", "--raw"],
            env=env, stdout=subprocess.PIPE)
        self.frames = 0
        self.cond = threading.Condition()
        self.watch_from = None      # find the first sound at or after this monotonic time
        self.sound_at = None        # (monotonic time, frame)
        self.capture_from = None    # frame
        self.capture_frames = 0
        self.captured = bytearray()
        self.last_loud = 0.0        # monotonic time of the last sound

    def run(self):
        fd = self.proc.stdout.fileno()
        pending = b""
        while True:
            data = os.read(fd, self.CHUNK)
            if not data:
                return
            now = time.monotonic()
            data = pending + data
            usable = len(data) - len(data) % 4
            data, pending = data[:usable], data[usable:]
            samples = array.array("h")
            samples.frombytes(data)
            first_frame = self.frames
            n = len(samples) // CHANNELS
            with self.cond:
                self.frames += n
                loud = samples and (max(samples) > FIRST_SOUND_LEVEL
                                    or min(samples) < -FIRST_SOUND_LEVEL)
                if loud:
                    self.last_loud = now
                if loud and self.watch_from is not None and self.sound_at is None:
                    i = next(i for i, v in enumerate(samples) if abs(v) > FIRST_SOUND_LEVEL)
                    frame = first_frame + i // CHANNELS
                    at = now - (self.frames - frame) / RATE
                    if at >= self.watch_from:
                        self.sound_at = (at, frame)
                        self.cond.notify_all()
                if self.capture_from is not None and len(self.captured) < self.capture_frames * 4:
                    skip = max(0, self.capture_from - first_frame)
                    if skip < n:
                        self.captured += data[skip * 4:]
                    if len(self.captured) >= self.capture_frames * 4:
                        del self.captured[self.capture_frames * 4:]
                        self.cond.notify_all()

    def watch(self, since):
        with self.cond:
            self.watch_from, self.sound_at = since, None

    def wait_sound(self, timeout):
        with self.cond:
            self.cond.wait_for(lambda: self.sound_at is not None, timeout)
            return self.sound_at

    def capture(self, from_frame, seconds, timeout):
        with self.cond:
            self.captured = bytearray()
            self.capture_frames = int(seconds * RATE)
            self.capture_from = from_frame
            self.cond.wait_for(lambda: len(self.captured) >= self.capture_frames * 4, timeout)
            self.capture_from = None
            samples = array.array("h")
            samples.frombytes(bytes(self.captured[:len(self.captured) // 4 * 4]))
            return samples

    def wait_silence(self, seconds=0.5, timeout=10):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with self.cond:
                if time.monotonic() - self.last_loud >= seconds:
                    return True
            time.sleep(0.1)
        return False


def silent_gaps(samples):
    """Runs of >= 3 ms in which both channels stay below 5 % of the tone's peak: (count, longest
    ms, peak). Found by 32-frame blocks, then measured frame by frame at their edges."""
    if not samples:
        return 0, 0.0, 0
    peak = max(max(samples), -min(samples))
    level = GAP_LEVEL * peak
    frames = len(samples) // CHANNELS

    def quiet(f):
        return abs(samples[2 * f]) < level and abs(samples[2 * f + 1]) < level

    block = 32
    quiet_blocks = []
    for b in range(frames // block):
        part = samples[b * block * 2:(b + 1) * block * 2]
        if max(part) < level and -min(part) < level:
            quiet_blocks.append(b)
    gaps, longest, i = 0, 0.0, 0
    minimum = GAP_MIN_MS * RATE / 1000
    while i < len(quiet_blocks):
        j = i
        while j + 1 < len(quiet_blocks) and quiet_blocks[j + 1] == quiet_blocks[j] + 1:
            j += 1
        start, end = quiet_blocks[i] * block, (quiet_blocks[j] + 1) * block
        while start > 0 and quiet(start - 1):
            start -= 1
        while end < frames and quiet(end):
            end += 1
        if end - start >= minimum:
            gaps += 1
            longest = max(longest, (end - start) * 1000 / RATE)
        i = j + 1
    return gaps, longest, peak


# ---------------------------------------------------------------------------------------------
# The players


class Player:
    """Starts one player as its account, makes it play and stop, tells its top process and its
    window."""

    name = ""
    has_window = True
    plays = True
    playbin_keep = ["notifying about state-changed", "child '"]

    def __init__(self, bench, account):
        self.bench = bench
        self.account = account
        self.proc = None
        self.log = None
        self.window = None

    def env(self):
        env = self.account.env(self.bench.base_env)
        env.update(GST_DEBUG="GST_STATES:4", GST_DEBUG_NO_COLOR="1")
        return env

    def launch(self, argv, env, keep):
        # setpriv execs the player: the process started is the player's top process.
        self.proc = self.bench.children.start(self.account.prefix + argv, env=env,
                                              stderr=subprocess.PIPE)
        self.log = LogReader(self.proc.stderr, self.playbin_keep + keep)
        self.log.start()

    def wait_window(self, timeout=30):
        end = time.monotonic() + timeout
        while time.monotonic() < end and self.proc.poll() is None:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                    str(self.proc.pid)], env=self.bench.env, text=True,
                                   capture_output=True).stdout.split()
            if found:
                self.window = found[-1]
                return time.monotonic()
            time.sleep(0.1)
        raise RuntimeError("%s: no window shown" % self.name)

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + list(args), env=self.bench.env, check=True,
                       stdout=subprocess.DEVNULL)

    def minimise(self):
        """Minimises the window through the window manager; tells whether it is iconic now."""
        self.xdotool("windowminimize", "--sync", self.window)
        state = subprocess.run(["xprop", "-id", self.window, "WM_STATE"], env=self.bench.env,
                               text=True, capture_output=True).stdout
        return "Iconic" in state

    def restore(self):
        self.xdotool("windowmap", "--sync", self.window)
        self.xdotool("windowactivate", self.window)

    def close(self):
        if self.proc:
            Children.stop(self.proc)
            self.proc = None


class FloorView(Player):
    """Floor A, and with playbin floor B: bench/floorplayer, the program's stack alone."""

    name = "floor A"
    plays = False
    playbin = False

    def env(self):
        env = super().env()
        home = self.account.home("home-" + self.name.replace(" ", "-"))
        env.update(HOME=home, XDG_CONFIG_HOME=home + "/.config",
                   XDG_DATA_HOME=home + "/.local/share", XDG_CACHE_HOME=home + "/.cache")
        return env

    def start(self):
        argv = [self.bench.args.floor, self.bench.base] + (["--playbin"] if self.playbin else [])
        self.proc = self.bench.children.start(self.account.prefix + argv, env=self.env(),
                                              stdin=subprocess.PIPE, stderr=subprocess.PIPE)
        self.log = LogReader(self.proc.stderr, self.playbin_keep)
        self.log.start()
        return self.wait_window()

    def tell(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()

    def play(self):
        self.tell("play " + self.bench.mount)

    def stop(self):
        self.tell("stop")


class FloorPlaybin(FloorView):
    name = "floor B"
    plays = True
    playbin = True


class Floor(Player):
    name = "floor C"
    has_window = False

    def start(self):
        pass

    def play(self):
        self.close()
        self.launch(["gst-launch-1.0", "playbin", "uri=" + self.bench.mount,
                     "audio-sink=pulsesink"], self.env(), [])

    def stop(self):
        self.close()


class Goodvibes(Player):
    name = "Goodvibes"

    def env(self):
        env = super().env()
        home = self.account.home("home-goodvibes")
        env.update(HOME=home, XDG_CONFIG_HOME=home + "/.config",
                   XDG_DATA_HOME=home + "/.local/share",
                   XDG_CACHE_HOME=home + "/.cache", XDG_STATE_HOME=home + "/.local/state",
                   GSETTINGS_BACKEND="memory")
        return env

    def start(self):
        self.launch(["goodvibes"], self.env(), [])
        return self.wait_window()

    def client(self, *args):
        subprocess.run(self.account.prefix + ["goodvibes-client"] + list(args), env=self.env(),
                       check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)

    def play(self):
        self.client("play", self.bench.mount)

    def stop(self):
        self.client("stop")


class Program(Player):
    name = "this program"

    def __init__(self, bench, account, path=None, label=None):
        super().__init__(bench, account)
        self.path = path or bench.program
        self.home_name = "home-program"
        if label:
            self.name = label
            self.home_name = "home-program-" + re.sub(r"[^A-Za-z0-9]+", "-", label)
        if account.user is None:
            self.name = "this program as root"

    # Where the first station row and the buttons lie in the window (its stored layout): the
    # list starts at (3, 111), Play at (3, 472) and Stop at (77, 472), 66 x 17 each.
    ROW = (40, 119)
    PLAY = (36, 480)
    STOP = (110, 480)

    def env(self):
        env = super().env()
        home = self.account.home(self.home_name)
        temp = os.path.join(home, "temp")
        env.update(HOME=home, XDG_CONFIG_HOME=home + "/.config",
                   XDG_DATA_HOME=home + "/.local/share",
                   XDG_CACHE_HOME=home + "/.cache", TEMP=temp + "/",
                   LUMRA_LIST_SERVER=self.bench.base, LUMRA_HOME_PAGE=self.bench.base,
                   LUMRA_AUDIO_SINK="pulsesink", LUMRA_MESSAGE_BOX_ECHO="1",
                   QT_LOGGING_RULES="lumra.*.debug=true")
        # As root the engine starts only without its sandbox (the program turns it off itself;
        # said here too, so that the run does not hang on an engine that refuses to start).
        if self.account.uid == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        env.update(self.bench.args.program_env)
        return env

    def start(self):
        self.launch([self.path], self.env(),
                    ["lumra.playback", "lumra.app", "Status:"])
        shown = self.wait_window()
        self.click(self.ROW)  # select the station row, as a listener would
        return shown

    def click(self, at):
        self.xdotool("mousemove", "--window", self.window, str(at[0]), str(at[1]), "click", "1")

    def play(self):
        self.click(self.PLAY)

    def stop(self):
        self.click(self.STOP)


# ---------------------------------------------------------------------------------------------


def play_until_sound(player, rec):
    """Asks player to play and waits for the first sound in the recording: (milliseconds from
    the request to that sound, the sound as Recorder.wait_sound gives it)."""
    rec.watch(time.monotonic())
    requested = time.monotonic()
    player.play()
    sound = rec.wait_sound(30)
    if not sound:
        raise RuntimeError("%s: no sound within 30 s" % player.name)
    return (sound[0] - requested) * 1000, sound


class Bench:
    def __init__(self, args):
        self.args = args
        self.program = args.program
        self.children = Children()
        self.work = tempfile.mkdtemp(prefix="lumra-player-bench-")
        os.chmod(self.work, 0o755)  # the ordinary user's account directory lies below it
        self.webroot = tempfile.mkdtemp(prefix="lumra-player-bench-web-", dir=temp_base())
        os.chmod(self.webroot, 0o755)
        # What every process of the run starts from; each account adds its own runtime
        # directory, home and session bus (Account.env).
        self.base_env = {k: v for k, v in os.environ.items()
                         if k not in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY",
                                      "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER", "GST_DEBUG",
                                      "XDG_RUNTIME_DIR", "HOME", "USER", "LOGNAME",
                                      "QTWEBENGINE_CHROMIUM_FLAGS",
                                      "QTWEBENGINE_DISABLE_SANDBOX")}
        self.root = Account(self, None)
        self.user = Account(self, args.user)
        self.rt = self.root.rt

    @property
    def env(self):
        """The bench's own environment (root's): for the X tools, PulseAudio and parec."""
        return self.root.env(self.base_env)

    def cleanup(self):
        self.children.stop_all()
        shutil.rmtree(self.work, ignore_errors=True)
        shutil.rmtree(self.webroot, ignore_errors=True)

    def start_services(self):
        # The station list: one station on the tone mount, a news text for the ticker.
        with open(os.path.join(self.webroot, "index.html"), "w") as f:
            f.write("<!DOCTYPE html><html><head><meta charset='utf-8'><title>Lumra</title></head>"
                    "<body><h1>Lumra Radio</h1><p>Stranica za mjerenje.</p></body></html>\n")
        os.chmod(os.path.join(self.webroot, "index.html"), 0o644)
        server = self.children.start([sys.executable, STREAMSERVER, "--mount", "tone.mp3:mp3:128",
                                      "--webroot", self.webroot],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        ready = server.stdout.readline()
        if not ready:
            raise RuntimeError("the stream server did not start")
        self.server = server  # takes commands on its standard input (scripts/streamserver.py)
        info = json.loads(ready)
        self.base, self.mount = info["base"], info["mounts"]["tone.mp3"]
        lista = ("[INFO]\r\nVerzija=v1.1\r\nInfo=Vijesti: mjerenje Lumra Radija, ton od 330 Hz "
                 "na lokalnom serveru.\r\nPoruka=\r\n\r\n[BiH]\r\nTon 330 Hz=%s|MP3 128 kbit/s\r\n"
                 % self.mount)
        path = os.path.join(self.webroot, "lista.txt")
        with open(path, "wb") as f:
            f.write(lista.encode("cp1250"))
        os.chmod(path, 0o644)

        # One X server for both windows, with a window manager (minimising needs one).
        rfd, wfd = os.pipe()
        self.children.start(["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=(wfd,))
        os.close(wfd)
        with os.fdopen(rfd) as f:
            display = f.readline().strip()
        if not display:
            raise RuntimeError("Xvfb did not start")
        self.base_env["DISPLAY"] = ":" + display
        self.children.start(["openbox", "--sm-disable"], env=self.env)
        for account in (self.root, self.user):
            account.start_bus(self.children, self.base_env)
        # The server's socket lies where every account can reach it; anonymous clients are let
        # in, so a player needs no cookie of root's.
        sockets = os.path.join(self.work, "pulse")
        os.mkdir(sockets)
        os.chmod(sockets, 0o755)
        pulse = os.path.join(sockets, "native")
        penv = dict(self.env, PULSE_RUNTIME_PATH=self.rt)
        self.children.start(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
             "--use-pid-file=no",
             "--load=module-native-protocol-unix auth-anonymous=1 socket=" + pulse,
             "--load=module-null-sink sink_name=null rate=%d channels=%d" % (RATE, CHANNELS)],
            env=penv)
        self.base_env["PULSE_SERVER"] = "unix:" + pulse
        end = time.monotonic() + 15
        while subprocess.run(["pactl", "info"], env=self.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL).returncode != 0:
            if time.monotonic() > end:
                raise RuntimeError("PulseAudio did not start")
            time.sleep(0.2)
        probe = subprocess.run(self.user.prefix + ["pactl", "info"], env=self.user.env(self.base_env),
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if probe.returncode != 0:
            raise RuntimeError("%s cannot reach PulseAudio: %s"
                               % (self.user.label, probe.stderr.strip()))
        self.recorder = Recorder(self.children, self.env)
        self.recorder.start()
        log("stream %s, list %slista.txt, X display :%s, PulseAudio %s"
            % (self.mount, self.base, display, pulse))

    def measure(self, player):
        a = self.args
        r = {}
        rec = self.recorder
        try:
            if player.has_window:
                shown = player.start()
                time.sleep(max(0.0, shown + IDLE_SETTLE - time.monotonic()))
                r["idle_cpu"] = cpu_over(player.proc.pid, CPU_SECONDS)
                r["mem_idle"] = memory(player.proc.pid)
                log("  %-13s idle: %.2f CPU-s per %d s (window shown, nothing playing); "
                    "footprint %.0f MiB (own %.0f, PSS %.0f, %d processes)"
                    % ((player.name, r["idle_cpu"], CPU_SECONDS) + r["mem_idle"]))
            if not player.plays:
                return r

            # Steady play.
            latency, sound = play_until_sound(player, rec)
            r["cold_latency"] = latency
            time.sleep(2)
            start = time.monotonic()
            top = player.proc.pid
            r["play_cpu"] = cpu_over(top, CPU_SECONDS)
            r["mem"] = memory(top)
            if player.has_window:
                r["iconic"] = player.minimise()
                time.sleep(5)
                r["mem_min"] = memory(top)
                player.restore()
            time.sleep(max(0.0, start + a.duration - time.monotonic()))
            end = time.monotonic()
            r["steady_s"] = end - start
            r["pauses"] = player.log.pauses(start, end)
            r["pauses_per_min"] = r["pauses"] * 60 / r["steady_s"]
            r["engine_pauses"] = player.log.count("buffering: paused at", start, end)
            extra = ""
            if isinstance(player, Program):
                extra = ", engine log \"buffering: paused\" %d" % r["engine_pauses"]
            log("  %-13s steady play %.0f s: %d PLAYING->PAUSED (%.1f per minute)%s; CPU %.2f "
                "per %d s; footprint %.0f MiB (own %.0f, PSS %.0f, %d processes)"
                % ((player.name, r["steady_s"], r["pauses"], r["pauses_per_min"], extra,
                    r["play_cpu"], CPU_SECONDS) + r["mem"]))
            if "mem_min" in r:
                log("  %-13s minimised (%s): footprint %.0f MiB (own %.0f, PSS %.0f, %d processes)"
                    % ((player.name, "iconic" if r["iconic"] else "NOT iconic") + r["mem_min"]))
            player.stop()

            # Warm starts and gaps.
            r["latency"], r["gaps"], r["longest"] = [], [], []
            for i in range(a.runs):
                rec.wait_silence()
                time.sleep(0.5)
                latency, sound = play_until_sound(player, rec)
                samples = rec.capture(sound[1] + RATE, a.gap_seconds, a.gap_seconds + 30)
                end = time.monotonic()
                gaps, longest, peak = silent_gaps(samples)
                pauses = player.log.pauses(sound[0] + 1, end)
                player.stop()
                r["latency"].append(latency)
                r["gaps"].append(gaps)
                r["longest"].append(longest)
                log("  %-13s run %d: start latency %.0f ms; %d silent gaps >= %.0f ms in %.0f s "
                    "(longest %.1f ms, tone peak %d, %d PLAYING->PAUSED)"
                    % (player.name, i + 1, latency, gaps, GAP_MIN_MS,
                       len(samples) / CHANNELS / RATE, longest, peak, pauses))
            if isinstance(player, Program) and not player.log.seen("playing "):
                log("  %-13s warning: the program never logged that it plays" % player.name)
        finally:
            player.close()
        return r


def ratio(a, b):
    if a is None or b is None or b != b or a != a:
        return "n/a"
    if b == 0:
        return "-" if a == 0 else "inf"
    return "%.2f×" % (a / b)


def combine(rounds, key):
    """One player's figure over its rounds: (value for ratios, cell text); (None, "n/a") when no
    round has it. Several rounds give their median, then each round's figure in brackets."""
    values = [r[key] for r in rounds if key in r]
    if not values:
        return None, "n/a"

    def each(texts):
        return " (%s)" % " / ".join(texts) if len(texts) > 1 else ""

    if key in ("latency", "gaps", "longest"):  # per warm start, over every round
        v = [x for round_values in values for x in round_values]
        if not v:
            return None, "n/a"
        if key == "latency":
            value = statistics.median(v)
            return value, "%.0f (%s)" % (value, " / ".join("%.0f" % x for x in v))
        if key == "longest":
            return max(v), " / ".join("%.1f" % x for x in v)
        return sum(v), " / ".join("%d" % x for x in v)
    if key in ("mem", "mem_min", "mem_idle"):
        value = statistics.median(m[0] for m in values)
        pss = statistics.median(m[2] for m in values)
        return value, "%.0f (PSS %.0f)%s" % (value, pss, each(["%.0f" % m[0] for m in values]))
    if key == "processes":
        value = statistics.median(p[0] for p in values)
        minimised = [p[1] for p in values if p[1] is not None]
        if not minimised:  # no window
            return value, "%g" % value
        return value, "%g / %g" % (value, statistics.median(minimised))
    form = "%.1f" if key == "pauses_per_min" else "%.2f"
    value = statistics.median(values)
    return value, form % value + each([form % x for x in values])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--floor", required=True, help="bench/floorplayer of a build")
    parser.add_argument("--compare", action="append", default=[], metavar="LABEL=PATH",
                        help="another build of the program, in a column of its own")
    parser.add_argument("--quick", action="store_true",
                        help="60 s of steady play and 3 x 15 s of gap recording")
    parser.add_argument("--duration", type=float, help="seconds of steady play (default 300)")
    parser.add_argument("--gap-seconds", type=float, help="seconds per gap run (default 40)")
    parser.add_argument("--runs", type=int, default=3,
                        help="warm starts with gap runs per round (3; 0 leaves them out)")
    parser.add_argument("--rounds", type=int, default=1,
                        help="times each player is measured, one after the other (1)")
    parser.add_argument("--user", default="nobody",
                        help="the ordinary user the players run as (nobody)")
    parser.add_argument("--no-root", action="store_true",
                        help="leave out this program as root")
    parser.add_argument("--program-env", action="append", default=[], metavar="NAME=VALUE",
                        help="more environment for this program (both runs)")
    parser.add_argument("--cold-homes", action="store_true",
                        help="no unmeasured first start: the first round finds empty homes")
    parser.add_argument("--no-goodvibes", action="store_true")
    args = parser.parse_args()
    if args.duration is None:
        args.duration = 60 if args.quick else 300
    if args.gap_seconds is None:
        args.gap_seconds = 15 if args.quick else 40
    pairs = []
    for item in args.program_env:
        name, sep, value = item.partition("=")
        if not sep or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name):
            parser.error("--program-env wants NAME=VALUE, not %r" % item)
        pairs.append((name, value))
    args.program_env = dict(pairs)
    compared = []
    for item in args.compare:
        label, sep, path = item.partition("=")
        if not sep or not label or not path:
            parser.error("--compare wants LABEL=PATH, not %r" % item)
        compared.append((label, path))

    def on_signal(signum, _frame):
        raise SystemExit(128 + signum)

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)

    bench = Bench(args)
    results = {}
    user_program = root_program = None
    try:
        for path in [args.program, args.floor] + [path for _, path in compared]:
            reach = subprocess.run(bench.user.prefix + ["test", "-x", path])
            if reach.returncode != 0:
                raise SystemExit("%s cannot run %s: put the build where that user can read it, "
                                 "or give --user" % (bench.user.label, path))
        bench.start_services()
        players = [FloorView(bench, bench.user), FloorPlaybin(bench, bench.user),
                   Floor(bench, bench.user)]
        if not args.no_goodvibes and shutil.which("goodvibes") and shutil.which("goodvibes-client"):
            players.append(Goodvibes(bench, bench.user))
        compared_programs = [Program(bench, bench.user, path, label) for label, path in compared]
        players += compared_programs
        user_program = Program(bench, bench.user)
        players.append(user_program)
        if not args.no_root:
            root_program = Program(bench, bench.root)
            players.append(root_program)
        log("steady play %.0f s, %d runs of %.0f s for gaps, CPU over %d s, %d round(s); "
            "players as %s (uid %d), this program also as root: %s; %s%s"
            % (args.duration, args.runs, args.gap_seconds, CPU_SECONDS, args.rounds,
               bench.user.label, bench.user.uid, "no" if args.no_root else "yes", args.program,
               "; program environment " + " ".join("%s=%s" % kv for kv in pairs)
               if pairs else ""))
        # A listener's home holds what a first start leaves (settings, the GStreamer registry,
        # Mesa's shader cache): a first start of each player fills it, unmeasured. Goodvibes in
        # an empty home compiles GL shaders with LLVM: some 50 MiB more, in every later figure.
        for player in players:
            if player.has_window and not args.cold_homes:
                log("%s: first start in its new home (not measured)" % player.name)
                try:
                    player.start()
                    time.sleep(3)
                finally:
                    player.close()
        for n in range(args.rounds):
            for player in players:
                log("%s (round %d):" % (player.name, n + 1))
                try:
                    r = bench.measure(player)
                except (RuntimeError, subprocess.SubprocessError, OSError) as e:
                    log("  %-13s failed: %s" % (player.name, e))
                    continue
                if "mem" in r:
                    r["processes"] = (r["mem"][3], r["mem_min"][3] if "mem_min" in r else None)
                results.setdefault(player.name, []).append(r)
    finally:
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        bench.cleanup()

    rows = [
        ("buffering pauses (PLAYING→PAUSED) in steady play, per minute", "pauses_per_min"),
        ("silent gaps ≥ 3 ms in %d × %.0f s of a recorded tone, each run"
         % (args.runs, args.gap_seconds), "gaps"),
        ("longest silent gap, ms", "longest"),
        ("start latency, first play of a start (request → first audio sample), ms",
         "cold_latency"),
        ("start latency, warm (request → first audio sample), ms, median (each)", "latency"),
        ("CPU while playing, CPU-s per 30 s, whole tree", "play_cpu"),
        ("CPU idle (window shown, nothing playing), CPU-s per 30 s", "idle_cpu"),
        ("processes playing / minimised", "processes"),
        ("memory footprint idle, window shown (distinct pages of the tree), MiB", "mem_idle"),
        ("memory footprint while playing (distinct pages of the tree), MiB", "mem"),
        ("the same, window minimised, MiB", "mem_min"),
    ]
    user_name = user_program.name if user_program else "this program"
    root_name = root_program.name if root_program else None
    columns = ["floor A", "floor B", "floor C", "Goodvibes"]
    columns += [p.name for p in compared_programs] + [user_name]
    heads = ["floor A (web view)", "floor B (web view + playbin)", "floor C (gst-launch playbin)",
             "Goodvibes"] + ["%s (%s, sandbox)" % (p.name, bench.user.label)
                             for p in compared_programs]
    heads.append("this program (%s, sandbox)" % bench.user.label)
    if root_name:
        columns.append(root_name)
        heads.append("this program (root, no sandbox)")
    cells = {key: [combine(results.get(n, []), key) for n in columns] for _, key in rows}
    print()
    print("Players as %s, the web engine's sandbox on; as root without it. %d round(s)%s, "
          "interleaved (every player once per round)."
          % (bench.user.label, args.rounds, ": the median, then each round" if args.rounds > 1
             else ""))
    print("| figure | " + " | ".join(heads) + " |")
    print("|---" * (len(heads) + 1) + "|")
    for title, key in rows:
        print("| %s | %s |" % (title, " | ".join(c[1] for c in cells[key])))
    print()
    print("The same, each figure as a ratio to floor B:")
    print("| figure | " + " | ".join(heads) + " |")
    print("|---" * (len(heads) + 1) + "|")
    floor_b = columns.index("floor B")
    for title, key in rows:
        print("| %s | %s |" % (title, " | ".join(ratio(c[0], cells[key][floor_b][0])
                                                  for c in cells[key])))
    return 0 if user_name in results else 1


if __name__ == "__main__":
    sys.exit(main())
