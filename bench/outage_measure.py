"""How soon a station plays again by itself after a loss, and when it stops claiming to play,
this program and Goodvibes side by side in one run; run by outage_bench.sh.

    python3 outage_measure.py --program PATH [--rows KIND:S,...] [--user NAME] [--no-goodvibes]
                              [--program-env NAME=VALUE]...

One real Icecast on 127.0.0.1 (scripts/streamserver.py) serves a 128 kbit/s MP3 sine tone; the
set-up is player_measure.py's (Xvfb, openbox, session buses, one private PulseAudio), with a
null sink of its own for each player, whose monitor a parec records for the whole run. Both
players run as an ordinary user (USER, default nobody) and play at the same time, so that every
loss hits both at once. The rows (KIND:SECONDS, default every one below):
  away:S   the whole server stops (its port refuses connections) for S seconds, then starts
           again on the same port; "back" is the moment its mount streams again;
  mount:S  the mount's source stops (the server answers 404) for S seconds, then streams again;
  cut:S    both play through a loopback relay (tests/support/faultrelay.py) that resets every
           connection and refuses new ones for S seconds (a router restart);
  hole:S   the relay holds every connection, nothing passes either way, for S seconds (packets
           lost), then lets them go on.
Per row and player: seconds from the return to the first sound in its sink (no sound within
120 s: "never"); seconds from the loss until its sink went silent; for this program, seconds
from the loss until it reported the station dropped (its log's "stream dropped", the moment the
status line turns to "... pokusava otvoriti ..."); and CPU-seconds of the process tree per
minute of the loss (the cost of waiting), beside what each costs idle (window shown, nothing
playing, over 30 s after the first start).
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import player_measure as pm  # noqa: E402

RECOVERY_LIMIT = 120
IDLE_SECONDS = 30
RELAY = os.path.join(pm.ROOT, "tests", "support", "faultrelay.py")
DEFAULT_ROWS = ("away:10,away:30,away:45,away:75,away:120,away:300,mount:30,"
                "cut:20,hole:20,hole:60")


class SinkRecorder(pm.Recorder):
    """The bench's recorder on the monitor of one named null sink."""

    def __init__(self, children, env, sink):
        threading.Thread.__init__(self, daemon=True)
        self.proc = children.start(
            ["parec", "-s", env["PULSE_SERVER"], "-d", sink + ".monitor", "--format=s16le",
             "--rate=%d" % pm.RATE, "--channels=%d" % pm.CHANNELS, "--latency-msec=10", "--raw"],
            env=env, stdout=subprocess.PIPE)
        self.frames = 0
        self.cond = threading.Condition()
        self.watch_from = None
        self.sound_at = None
        self.capture_from = None
        self.capture_frames = 0
        self.captured = bytearray()
        self.last_loud = 0.0


def on_sink(player_class, sink):
    class OnSink(player_class):
        def env(self):
            env = super().env()
            env["PULSE_SINK"] = sink
            return env
    OnSink.__name__ = player_class.__name__
    return OnSink


class OutageBench(pm.Bench):
    def start_services(self):
        super().start_services()
        self.direct = self.mount
        port = int(self.direct.split(":")[2].split("/")[0])
        self.relay = self.children.start([sys.executable, RELAY, str(port)],
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self.relay.stdout.readline()
        if not line.strip().isdigit():
            raise RuntimeError("the relay did not start")
        self.relayed = self.direct.replace(":%d/" % port, ":%d/" % int(line))
        subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=null2",
                        "rate=%d" % pm.RATE, "channels=%d" % pm.CHANNELS], env=self.env,
                       check=True, stdout=subprocess.DEVNULL)
        self.recorder2 = SinkRecorder(self.children, self.env, "null2")
        self.recorder2.start()

    def use_stream(self, url):
        """The stream both players play from their next start on (the list names it)."""
        path = os.path.join(self.webroot, "lista.txt")
        with open(path, "rb") as f:
            text = f.read().decode("cp1250")
        with open(path, "wb") as f:
            f.write(text.replace(self.mount, url).encode("cp1250"))
        self.mount = url

    def server_command(self, line):
        self.server.stdin.write((line + "\n").encode())
        self.server.stdin.flush()
        reply = self.server.stdout.readline()
        if not reply:
            raise RuntimeError("the stream server went away")
        answer = json.loads(reply)
        if "error" in answer:
            raise RuntimeError("stream server: %s" % answer["error"])

    def relay_command(self, word):
        self.relay.stdin.write((word + "\n").encode())
        self.relay.stdin.flush()
        if self.relay.stdout.readline().strip() != b"ok":
            raise RuntimeError("the relay did not take %r" % word)


def lose(bench, kind):
    if kind == "away":
        bench.server_command("down")
    elif kind == "mount":
        bench.server_command("kill tone.mp3")
    else:
        bench.relay_command("cut" if kind == "cut" else "hole")


def restore(bench, kind):
    if kind == "away":
        bench.server_command("up")
    elif kind == "mount":
        bench.server_command("start tone.mp3")
    else:
        bench.relay_command("pass")


def ensure_playing(player, rec):
    rec.watch(time.monotonic())
    if rec.wait_sound(3):
        return
    pm.log("  %-22s not playing: play again" % player.name)
    pm.play_until_sound(player, rec)


def first_line(player, text, since):
    if not isinstance(player, pm.Program) or player.log is None:
        return None
    with player.log.lock:
        for at, line in player.log.lines:
            if at >= since and text in line:
                return at - since
    return None


def measure_row(bench, pairs, kind, seconds):
    for player, rec in pairs:
        ensure_playing(player, rec)
    time.sleep(2)
    cpu = {p.name: pm.cpu_seconds(p.proc.pid) for p, _ in pairs}
    lost = time.monotonic()
    lose(bench, kind)
    silent = {}
    end = lost + seconds
    while time.monotonic() < end:
        now = time.monotonic()
        for player, rec in pairs:
            if player.name not in silent and now - rec.last_loud >= 0.3:
                silent[player.name] = rec.last_loud - lost
        time.sleep(0.05)
    cost = {p.name: (pm.cpu_seconds(p.proc.pid) - cpu[p.name]) * 60.0 / seconds
            for p, _ in pairs}
    before_back = time.monotonic()
    for _, rec in pairs:
        rec.watch(before_back)
    restore(bench, kind)
    back = time.monotonic()
    result = {}
    for player, rec in pairs:
        sound = rec.wait_sound(max(0.0, back + RECOVERY_LIMIT - time.monotonic()))
        result[player.name] = {
            "back": None if not sound else max(0.0, sound[0] - back),
            "silent": silent.get(player.name),
            "dropped": first_line(player, "stream dropped", lost),
            "cpu": cost[player.name],
        }
    for name, r in result.items():
        pm.log("  %-22s %s %3.0f s: back %s s after the return; silent from %s s; dropped at %s s;"
               " %.2f CPU-s per minute"
               % (name, kind, seconds, fmt(r["back"]), fmt(r["silent"]), fmt(r["dropped"]),
                  r["cpu"]))
    return result


def fmt(value, never="never"):
    return never if value is None else "%.2f" % value


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--rows", default=DEFAULT_ROWS)
    parser.add_argument("--user", default="nobody")
    parser.add_argument("--program-env", action="append", default=[], metavar="NAME=VALUE")
    parser.add_argument("--no-goodvibes", action="store_true")
    args = parser.parse_args()
    args.program_env = dict(item.split("=", 1) for item in args.program_env)
    rows = []
    for given in args.rows.split(","):
        kind, _, seconds = given.partition(":")
        if kind not in ("away", "mount", "cut", "hole") or not seconds.replace(".", "").isdigit():
            raise SystemExit("bad row %r: want away|mount|cut|hole:SECONDS" % given)
        rows.append((kind, float(seconds)))

    def on_signal(signum, _frame):
        raise SystemExit(128 + signum)

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)

    bench = OutageBench(args)
    results = []
    names = []
    idle = {}
    try:
        reach = subprocess.run(bench.user.prefix + ["test", "-x", args.program])
        if reach.returncode != 0:
            raise SystemExit("%s cannot run %s: put the build where that user can read it, or "
                             "give --user" % (bench.user.label, args.program))
        bench.start_services()
        program = on_sink(pm.Program, "null")(bench, bench.user)
        program.name = "this program"
        pairs = [(program, bench.recorder)]
        if not args.no_goodvibes and shutil.which("goodvibes") and shutil.which("goodvibes-client"):
            pairs.append((on_sink(pm.Goodvibes, "null2")(bench, bench.user), bench.recorder2))
        names = [p.name for p, _ in pairs]
        pm.log("players as %s: %s; rows %s" % (bench.user.label, ", ".join(names), args.rows))
        started_on = None
        for kind, seconds in rows:
            stream = bench.relayed if kind in ("cut", "hole") else bench.direct
            if stream != started_on:
                for player, _ in pairs:
                    player.close()
                bench.use_stream(stream)
                for player, rec in pairs:
                    player.start()
                time.sleep(3)
                if not idle:
                    # What waiting costs is set against what the player costs doing nothing.
                    before = {p.name: pm.cpu_seconds(p.proc.pid) for p, _ in pairs}
                    time.sleep(IDLE_SECONDS)
                    for p, _ in pairs:
                        idle[p.name] = (pm.cpu_seconds(p.proc.pid) - before[p.name]) * 60.0 \
                            / IDLE_SECONDS
                        pm.log("  %-22s idle (window shown, nothing playing): %.2f CPU-s per "
                               "minute" % (p.name, idle[p.name]))
                for player, rec in pairs:
                    pm.play_until_sound(player, rec)
                started_on = stream
            try:
                results.append(((kind, seconds), measure_row(bench, pairs, kind, seconds)))
            except (RuntimeError, subprocess.SubprocessError, OSError) as e:
                pm.log("  %s %.0f s failed: %s" % (kind, seconds, e))
                restore(bench, kind)
        for player, _ in pairs:
            player.close()
    finally:
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        bench.cleanup()

    labels = {"away": "server away %.0f s", "mount": "mount removed %.0f s (404)",
              "cut": "relay cut %.0f s (resets, refuses)", "hole": "relay hole %.0f s (held)"}
    print()
    head = "| loss |" + "".join(" %s back after the return (s) |" % n for n in names)
    head += "".join(" %s sink silent from (s) |" % n for n in names)
    head += " this program reports the drop at (s) |"
    head += "".join(" %s CPU-s per minute of loss |" % n for n in names)
    print(head)
    print("|---" * (2 + 3 * len(names)) + "|")
    for (kind, seconds), r in results:
        line = "| %s |" % (labels[kind] % seconds)
        line += "".join(" %s |" % fmt(r[n]["back"], "never (%d s)" % RECOVERY_LIMIT) for n in names)
        line += "".join(" %s |" % fmt(r[n]["silent"], "n/a") for n in names)
        line += " %s |" % fmt(r["this program"]["dropped"], "none")
        line += "".join(" %.2f |" % r[n]["cpu"] for n in names)
        print(line)
    for n in names:
        if n in idle:
            print("%s idle (window shown, nothing playing): %.2f CPU-s per minute" % (n, idle[n]))
    long_rows = [r for (kind, seconds), r in results if kind in ("away", "mount") and seconds >= 30]
    for n in names:
        backs = [r[n]["back"] for r in long_rows if r[n]["back"] is not None]
        if backs:
            print("%s over %d losses of 30 s or more: median %.2f s, worst %.2f s, never %d"
                  % (n, len(long_rows), statistics.median(backs), max(backs),
                     len(long_rows) - len(backs)))
    if len(names) == 2:
        mine = [r[names[0]]["back"] for r in long_rows]
        peer = [r[names[1]]["back"] for r in long_rows]
        ratios = [a / b for a, b in zip(mine, peer) if a is not None and b]
        if ratios:
            print("back-time ratio this program / %s: median %.2f" % (names[1],
                                                                    statistics.median(ratios)))
    return 0 if results else 1


if __name__ == "__main__":
    sys.exit(main())
