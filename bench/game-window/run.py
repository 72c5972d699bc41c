#!/usr/bin/env python3
"""Start-up and memory of the game window, measured from outside on a virtual X server.

Usage: bench/game-window/run.py LAUNCHER BARE_PLAYER MOVIE ROUNDS

LAUNCHER is a packaged demo launcher with a game address: it updates the game and opens the game
window. A first run fills its cache; then each round starts it with a current cache and takes
the time from the start of the process to the movie's first call of the launcher (the first
"game movie:" line of its log), waits three seconds and adds up the proportional set size (PSS)
of the launcher and every process it started (the web engine's). The same is measured for
BARE_PLAYER, the player's page with the same movie in a plain window: the floor that the web
engine and the player set.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
from run import descendants, pss_kib, stop, summary  # noqa: E402


def run_launcher(launcher, settle):
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "launcher.log")
        environment = dict(os.environ, LAUNCHER_LOG=log)
        start = time.monotonic()
        process = subprocess.Popen([launcher], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True,
                                   env=environment)
        first = None
        while time.monotonic() - start < 120:
            if os.path.exists(log) and "game movie: <invoke" in open(log, errors="replace").read():
                first = time.monotonic() - start
                break
            time.sleep(0.01)
        time.sleep(settle)
        pss = pss_kib(descendants(process.pid)) if first is not None else None
        stop(process)
        return first, pss


def run_bare(player, movie, settle):
    start = time.monotonic()
    process = subprocess.Popen([player, movie, "player=demo&server=1"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, start_new_session=True, text=True)
    line = process.stdout.readline()
    first = time.monotonic() - start if line.startswith("first call") else None
    time.sleep(settle)
    pss = pss_kib(descendants(process.pid)) if first is not None else None
    stop(process)
    return first, pss


def main():
    launcher, player, movie, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    run_launcher(launcher, 0.0)  # fills the cache
    times, memory, bare_times, bare_memory = [], [], [], []
    for _ in range(rounds):
        first, pss = run_launcher(launcher, 3.0)
        times.append(first)
        memory.append(pss)
        first, pss = run_bare(player, movie, 3.0)
        bare_times.append(first)
        bare_memory.append(pss)
    print(f"launcher, start to the movie's first call (cache current): {summary(times, 'ms', 1000)}")
    print(f"bare player, start to the movie's first call:             {summary(bare_times, 'ms', 1000)}")
    print(f"PSS, game window playing (launcher + web engine): {summary(memory, 'MB', 1 / 1024)}")
    print(f"PSS, bare player playing (player + web engine):   {summary(bare_memory, 'MB', 1 / 1024)}")
    ratio = [t / b for t, b in zip(times, bare_times) if t and b]
    if ratio:
        print(f"launcher / bare player, time: median {statistics.median(ratio):.2f}x")


if __name__ == "__main__":
    main()
