"""How soon a station plays again by itself after its whole server was away, side by side with
Goodvibes; run by outage_bench.sh.

    python3 outage_measure.py --program [LABEL=]PATH [--program ...] [--outage S] [--steady S]
                              [--no-goodvibes]

One real Icecast on 127.0.0.1 (scripts/streamserver.py) serves a 128 kbit/s MP3 sine tone;
every player plays it through pulsesink into the null sink of one private PulseAudio, whose
monitor parec records for the whole run (the set-up of player_measure.py: Xvfb, openbox, a
session bus). One player after the other:
  steady    STEADY seconds of play from 1 s after the sound starts: silent gaps >= 3 ms (below
            5 % of the tone's peak) in the recording;
  outage    the whole server stops (its port refuses connections, its sources gone) for OUTAGE
            seconds and starts again on the same port; "back" is the moment its mount streams
            again. The player is not touched meanwhile;
  recovery  from back to the first audio sample in the recording (no sound within 120 s:
            "never");
  after     STEADY seconds of play again from 1 s after the sound came back: silent gaps.
Goodvibes is played with goodvibes-client, this program with a click on its Play button.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import player_measure as pm  # noqa: E402

RECOVERY_LIMIT = 120


def command(bench, line):
    bench.server.stdin.write((line + "\n").encode())
    bench.server.stdin.flush()
    reply = bench.server.stdout.readline()
    if not reply:
        raise RuntimeError("the stream server went away")
    answer = json.loads(reply)
    if "error" in answer:
        raise RuntimeError("stream server: %s" % answer["error"])
    return answer


def steady_gaps(rec, sound_frame, seconds):
    samples = rec.capture(sound_frame + pm.RATE, seconds, seconds + 30)
    gaps, longest, _peak = pm.silent_gaps(samples)
    return gaps, longest, len(samples) / pm.CHANNELS / pm.RATE


def measure(bench, player, args):
    rec = bench.recorder
    r = {}
    try:
        if player.has_window:
            player.start()
            time.sleep(3)
        _latency, sound = pm.play_until_sound(player, rec)
        r["before"] = steady_gaps(rec, sound[1], args.steady)
        pm.log("  %-22s steady: %d silent gaps >= %.0f ms in %.0f s (longest %.1f ms)"
               % (player.name, r["before"][0], pm.GAP_MIN_MS, r["before"][2], r["before"][1]))
        down = time.monotonic()
        command(bench, "down")
        pm.log("  %-22s server down for %.0f s" % (player.name, args.outage))
        time.sleep(max(0.0, down + args.outage - time.monotonic()))
        rec.watch(time.monotonic())
        command(bench, "up")
        back = time.monotonic()
        sound = rec.wait_sound(RECOVERY_LIMIT)
        if not sound:
            r["recovery"] = None
            pm.log("  %-22s no sound within %d s of the server's return"
                   % (player.name, RECOVERY_LIMIT))
        else:
            r["recovery"] = sound[0] - back
            pm.log("  %-22s plays again %.1f s after the server's return"
                   % (player.name, r["recovery"]))
            r["after"] = steady_gaps(rec, sound[1], args.steady)
            pm.log("  %-22s after: %d silent gaps >= %.0f ms in %.0f s (longest %.1f ms)"
                   % (player.name, r["after"][0], pm.GAP_MIN_MS, r["after"][2], r["after"][1]))
        if isinstance(player, pm.Program):
            r["tries"] = player.log.count("reconnect try", down, time.monotonic())
        player.stop()
    finally:
        player.close()
        # The next player finds the server up whatever happened here.
        command(bench, "up")
    return r


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", action="append", required=True, metavar="[LABEL=]PATH")
    parser.add_argument("--outage", type=float, default=60.0)
    parser.add_argument("--steady", type=float, default=20.0)
    parser.add_argument("--no-goodvibes", action="store_true")
    args = parser.parse_args()

    def on_signal(signum, _frame):
        raise SystemExit(128 + signum)

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)

    programs = []
    for given in args.program:
        label, _, path = given.rpartition("=")
        programs.append((label or "this program", path))
    args.program = programs[0][1]
    bench = pm.Bench(args)
    results = {}
    order = []
    try:
        bench.start_services()
        players = []
        if not args.no_goodvibes and shutil.which("goodvibes") and shutil.which("goodvibes-client"):
            players.append(pm.Goodvibes(bench))
        for label, path in programs:
            program = pm.Program(bench)
            program.name = label
            bench.program = path
            program.path = path
            players.append(program)
        pm.log("outage %.0f s, steady play %.0f s before and after" % (args.outage, args.steady))
        for player in players:
            if isinstance(player, pm.Program):
                bench.program = player.path
            pm.log("%s:" % player.name)
            order.append(player.name)
            try:
                results[player.name] = measure(bench, player, args)
            except (RuntimeError, subprocess.SubprocessError, OSError) as e:
                pm.log("  %-22s failed: %s" % (player.name, e))
    finally:
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        bench.cleanup()

    print()
    print("| player | plays again after the server's return, s | silent gaps before / after "
          "(%.0f s each) | reconnect tries logged |" % args.steady)
    print("|---|---|---|---|")
    for name in order:
        r = results.get(name)
        if not r:
            print("| %s | n/a | n/a | n/a |" % name)
            continue
        recovery = "never (%d s)" % RECOVERY_LIMIT if r.get("recovery") is None else \
            "%.1f" % r["recovery"]
        gaps = "%d / %s" % (r["before"][0], "%d" % r["after"][0] if "after" in r else "n/a")
        print("| %s | %s | %s | %s |" % (name, recovery, gaps, r.get("tries", "n/a")))
    return 0 if results else 1


if __name__ == "__main__":
    sys.exit(main())
