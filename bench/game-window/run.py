#!/usr/bin/env python3
"""Start-up and memory of the game window, measured from outside on a virtual X server.

Usage: bench/game-window/run.py LAUNCHER BARE_PLAYER MOVIE ROUNDS [BEFORE]

LAUNCHER is a packaged demo launcher with a game address: it updates the game and opens the game
window. A first run fills its cache; then each round starts it with a current cache and takes
the time from the start of the process to the movie's first call of the launcher, waits three
seconds and adds up the proportional set size (PSS) of the launcher and every process it started
(the web engine's), per role. The same is measured for BARE_PLAYER, the player's page with the
same movie in a plain window: the floor that the web engine and the player set.

Both sides log the steps of their start ("timeline: STEP at MS", milliseconds since the epoch):
the program's own (application ready, the player's page requested, ...) and its page's
(page loaded, WebAssembly compiled, player created, movie bytes handed over, movie's first call).
The launcher logs to the file named by LAUNCHER_LOG, the bare player to its standard output.
The time at which the web engine's first process appeared is polled from outside.

BEFORE, when given, is the same demo launcher packaged from another (older) program: it runs as
a third side in the same rounds, so that a change is measured against what it replaces.
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
from run import descendants, stop  # noqa: E402

STEP = re.compile(r"timeline: (.+?) at (\d+(?:\.\d+)?)")
FIRST_CALL = "movie's first call"
ENGINE_UP = "web engine's first process up"


def role(pid, own, children):
    """The part a process plays: the program itself (browser), or the web engine's --type. The
    zygote forks the renderers, which keep its command line: a zygote without children of its
    own is a renderer."""
    if pid == own:
        return "browser (the program)"
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            arguments = f.read().split(b"\0")
    except OSError:
        return None
    for argument in arguments:
        if argument.startswith(b"--type="):
            kind = argument[len(b"--type="):].decode(errors="replace")
            if kind == "zygote" and not children.get(pid):
                return "renderer"
            return {"gpu-process": "GPU", "utility": "utility"}.get(kind, kind)
    return "other"


def process_tree(own):
    """The process and every process below it, and the children of each."""
    pids = descendants(own)
    children = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            children.setdefault(parent, []).append(pid)
        except (OSError, ValueError, IndexError):
            pass
    return pids, children


def pss_by_role(own):
    found = {}
    pids, children = process_tree(own)
    for pid in pids:
        part = role(pid, own, children)
        if part is None:
            continue
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        found[part] = found.get(part, 0) + int(line.split()[1])
        except OSError:
            pass
    return found


def steps_in(lines, start):
    """The first time of every step, in seconds since start."""
    found = {}
    for line in lines:
        match = STEP.search(line)
        if match and match.group(1) not in found:
            found[match.group(1)] = float(match.group(2)) / 1000.0 - start
    return found


def watch(process, start, lines_now, settle):
    """Polls until the movie's first call; notes when the web engine's first process appeared.
    Then waits settle seconds and measures PSS per role. Answers (steps, pss per role) or
    (None, None) when the movie never called."""
    engine_up = None
    first = None
    while time.time() - start < 120 and process.poll() is None:
        if engine_up is None and len(descendants(process.pid)) > 1:
            engine_up = time.time() - start
        if any(FIRST_CALL in line for line in lines_now()):
            first = True
            break
        time.sleep(0.01)
    if not first:
        return None, None
    time.sleep(settle)
    memory = pss_by_role(process.pid)
    steps = steps_in(lines_now(), start)
    if engine_up is not None:
        steps[ENGINE_UP] = engine_up
    return steps, memory


def run_launcher(launcher, settle):
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "launcher.log")
        environment = dict(os.environ, LAUNCHER_LOG=log)

        def lines_now():
            if not os.path.exists(log):
                return []
            with open(log, errors="replace") as f:
                return f.read().splitlines()

        start = time.time()
        process = subprocess.Popen([launcher], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True,
                                   env=environment)
        try:
            return watch(process, start, lines_now, settle)
        finally:
            stop(process)


def run_bare(player, movie, settle):
    lines = []
    start = time.time()
    process = subprocess.Popen([player, movie, "player=demo&server=1"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, start_new_session=True, text=True,
                               errors="replace")

    def read():
        for line in process.stdout:
            lines.append(line)

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    try:
        return watch(process, start, lambda: list(lines), settle)
    finally:
        stop(process)
        reader.join(timeout=5)


def spread(values, scale, unit):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    return (f"{min(values) * scale:6.0f} {statistics.median(values) * scale:6.0f} "
            f"{max(values) * scale:6.0f} {unit}")


def print_side(name, runs):
    print(f"\n{name}: steps from the start of the process (min median max over "
          f"{len([r for r in runs if r[0]])} rounds)")
    steps = {}
    for found, _ in runs:
        for step, at in (found or {}).items():
            steps.setdefault(step, []).append(at)
    for step in sorted(steps, key=lambda s: statistics.median(steps[s])):
        print(f"  {step:<42} {spread(steps[step], 1000, 'ms')}")
    print(f"{name}: PSS once the movie plays, by role (min median max)")
    roles = {}
    for _, memory in runs:
        for part, kib in (memory or {}).items():
            roles.setdefault(part, []).append(kib)
    for part in sorted(roles):
        print(f"  {part:<42} {spread(roles[part], 1 / 1024, 'MB')}")
    totals = [sum(memory.values()) for _, memory in runs if memory]
    print(f"  {'all':<42} {spread(totals, 1 / 1024, 'MB')}")


def main():
    launcher, player, movie, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    before = sys.argv[5] if len(sys.argv) > 5 else None
    sides = [("launcher (cache current)", lambda: run_launcher(launcher, 3.0), []),
             ("bare player", lambda: run_bare(player, movie, 3.0), [])]
    run_launcher(launcher, 0.0)  # fills the cache
    if before:
        sides.append(("launcher before (cache current)", lambda: run_launcher(before, 3.0), []))
        run_launcher(before, 0.0)
    print(f"load average at the start: {os.getloadavg()[0]:.2f}")
    for round_number in range(rounds):
        # Interleaved, the order turned every round, so that no side always runs on what
        # another left behind.
        shift = round_number % len(sides)
        for _, run, runs in sides[shift:] + sides[:shift]:
            runs.append(run())
    print(f"load average at the end: {os.getloadavg()[0]:.2f}")
    for name, _, runs in sides:
        print_side(name, runs)
    launcher_runs, bare_runs = sides[0][2], sides[1][2]

    def first_calls(runs):
        return [found.get(FIRST_CALL) if found else None for found, _ in runs]

    def totals(runs):
        return [sum(memory.values()) if memory else None for _, memory in runs]

    def print_ratio(label, values, peers):
        ratio = [v / p for v, p in zip(values, peers) if v and p]
        if ratio:
            print(f"{label} median {statistics.median(ratio):.2f}x "
                  f"({min(ratio):.2f}x-{max(ratio):.2f}x)")

    times, bare_times = first_calls(launcher_runs), first_calls(bare_runs)
    memory, bare_memory = totals(launcher_runs), totals(bare_runs)
    print()
    print(f"launcher, start to the movie's first call (cache current): {spread(times, 1000, 'ms')}")
    print(f"bare player, start to the movie's first call:             {spread(bare_times, 1000, 'ms')}")
    print(f"PSS, game window playing (launcher + web engine): {spread(memory, 1 / 1024, 'MB')}")
    print(f"PSS, bare player playing (player + web engine):   {spread(bare_memory, 1 / 1024, 'MB')}")
    print_ratio("launcher / bare player, time:  ", times, bare_times)
    print_ratio("launcher / bare player, memory:", memory, bare_memory)
    if before:
        before_times, before_memory = first_calls(sides[2][2]), totals(sides[2][2])
        print(f"launcher before, start to the movie's first call:          "
              f"{spread(before_times, 1000, 'ms')}")
        print(f"PSS, launcher before playing:                     "
              f"{spread(before_memory, 1 / 1024, 'MB')}")
        print_ratio("launcher / launcher before, time:  ", times, before_times)
        print_ratio("launcher / launcher before, memory:", memory, before_memory)

if __name__ == "__main__":
    main()
