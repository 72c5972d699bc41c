#!/usr/bin/env python3
"""Start-up and memory of the desktop front end, measured from outside on a virtual X server.

Usage: bench/desktop/run.py BUILD_DIR WORK_DIR BASE_URL ROUNDS

WORK_DIR holds two packaged demo launchers (made by bench/desktop/run): "window/launcher" opens
the launcher window on the demo login page, "update/launcher" has a game address and opens the
update window at once. For each round it starts a launcher, polls the X server until the window
is mapped and prints the time from the start of the process; for the launcher window it then
waits until the page has loaded and adds up the proportional set size (PSS) of the launcher and
every process it started (the web engine's).
"""
import os
import signal
import statistics
import subprocess
import sys
import time


def mapped_window(width, height):
    """True when a top-level window of that size is mapped."""
    try:
        tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True,
                              timeout=5).stdout
    except subprocess.SubprocessError:
        return False
    return f" {width}x{height}+" in tree


def descendants(pid):
    """The process and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    found, queue = [], [pid]
    while queue:
        p = queue.pop()
        found.append(p)
        queue.extend(children.get(p, []))
    return found


def pss_kib(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def stop(process):
    """Ends the process and what it started, by force when it does not end by itself."""
    os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def run_once(launcher, width, height, page_log=None, settle=0.0):
    start = time.monotonic()
    process = subprocess.Popen([launcher], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    shown = None
    while time.monotonic() - start < 60:
        if mapped_window(width, height):
            shown = time.monotonic() - start
            break
        time.sleep(0.01)
    pss = None
    if shown is not None and page_log is not None:
        # The page has loaded once nginx has served it; give the web engine time to paint.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and "GET /login/index.html" not in open(page_log).read():
            time.sleep(0.05)
        time.sleep(settle)
        pss = pss_kib(descendants(process.pid))
    stop(process)
    return shown, pss


def summary(values, unit, scale=1.0):
    values = [v * scale for v in values if v is not None]
    if not values:
        return "no figure"
    return (f"min {min(values):.0f} {unit}, median {statistics.median(values):.0f} {unit}, "
            f"max {max(values):.0f} {unit} ({len(values)} runs)")


def main():
    build, work, base, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    access_log = os.path.join(work, "..", "nginx", "access.log")
    window, pss, update = [], [], []
    for _ in range(rounds):
        open(access_log, "w").close()
        shown, kib = run_once(os.path.join(work, "window", "launcher"), 640, 400, access_log, 2.0)
        window.append(shown)
        pss.append(kib)
        shown, _ = run_once(os.path.join(work, "update", "launcher"), 560, 130)
        update.append(shown)
    print(f"start to launcher window shown: {summary(window, 'ms', 1000)}")
    print(f"start to update window shown:   {summary(update, 'ms', 1000)}")
    print(f"PSS, launcher window with its web area loaded (launcher + web engine): "
          f"{summary(pss, 'MB', 1 / 1024)}")


if __name__ == "__main__":
    main()
