#!/usr/bin/env python3
"""Soak run: random scripted play of the real (sanitized) program, headless.

Each run of the program gets a long random script (stick moves, throws,
pauses, quits, menus) and a time of day of its own (GP2X_SIM_TIME, which
seeds the game's generator). Every script ends by quitting to the title and
holding R+L, and, should the program still run, with the console's own
`exit 3`. A run fails on a sanitizer report, a signal, an exit status other
than 0 or 3, or no exit by its deadline. At the end: games, levels and input
steps (script commands) played, from log.txt and the scripts.

usage: soak.py [--minutes M] [--seed S] BUILD_DIR   (the build with run/ in it)
"""
import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SCRIPT_EXIT = 3          # the status of `exit` at a script's end
QUIT_GRACE_MS = 20000    # from the end of the random input to `exit`
WATCHDOG_S = 60          # past the script's `exit`: a hang
REPORT = re.compile(r"(ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|"
                    r"SUMMARY: (Address|Undefined|Leak)Sanitizer)")

DIRS = ["up", "down", "left", "right", "up-left", "up-right", "down-left", "down-right"]


def random_script(rng, play_ms):
    """Random input for play_ms after start-up, then the quit and `exit`."""
    lines = ["# soak input"]
    t = 2500
    lines.append(f"{t} tap B 150")          # PLAY from the title
    t += 1500
    end = t + play_ms
    while t < end:
        r = rng.random()
        if r < 0.40:      # walk
            lines.append(f"{t} stick {rng.choice(DIRS)}")
            hold = rng.randint(150, 1500)
            lines.append(f"{t + hold} stick centre")
            t += hold + rng.randint(0, 200)
        elif r < 0.60:    # throw
            lines.append(f"{t} tap X {rng.randint(60, 250)}")
            t += rng.randint(100, 500)
        elif r < 0.75:    # turn round, throwing every way
            for d in rng.sample(DIRS, len(DIRS)):
                lines.append(f"{t} stick {d}")
                lines.append(f"{t + 60} tap X 80")
                t += rng.randint(250, 450)
            lines.append(f"{t} stick centre")
        elif r < 0.82:    # pause, then go on or quit to the title
            lines.append(f"{t} tap A 120")
            t += rng.randint(300, 2000)
            lines.append(f"{t} tap {'B' if rng.random() < 0.7 else 'X'} 120")
            t += rng.randint(200, 800)
        elif r < 0.88:    # the map
            lines.append(f"{t} press L")
            t += rng.randint(200, 1200)
            lines.append(f"{t} release L")
        elif r < 0.96:    # choose (the title's menus, ending a lost game)
            lines.append(f"{t} tap B {rng.randint(80, 200)}")
            t += rng.randint(300, 1200)
        else:             # step through a menu
            lines.append(f"{t} stick {rng.choice(['up', 'down', 'left', 'right'])}")
            lines.append(f"{t + 300} stick centre")
            t += rng.randint(600, 1500)
    steps = len(lines) - 1  # the input commands of play, the quit aside
    # Leave play (pause + X), then quit from the title's main menu.
    lines += [f"{t} stick centre", f"{t + 500} tap A 150", f"{t + 1500} tap X 150",
              f"{t + 4000} press R L", f"{t + 4500} release R L",
              f"{t + QUIT_GRACE_MS} exit {SCRIPT_EXIT}"]
    return "\n".join(lines) + "\n", steps, t + QUIT_GRACE_MS


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--minutes", type=float, default=10)
    ap.add_argument("--seed", type=int, default=None)
    a = ap.parse_args()

    run_dir = os.path.join(os.path.abspath(a.build), "run")
    binary = os.path.join(run_dir, "Quillmoor2X")
    for need in (binary, os.path.join(run_dir, "data", "gfx.dat"), os.path.join(run_dir, "data", "sfx.dat")):
        if not os.path.exists(need):
            sys.exit(f"soak: {need} is missing (build the program first)")

    seed = a.seed if a.seed is not None else int(time.time())
    rng = random.Random(seed)
    print(f"soak: {a.minutes:g} minutes, seed {seed}, {binary}", flush=True)

    work = tempfile.mkdtemp(prefix="qm_soak_")
    os.mkdir(os.path.join(work, "data"))
    for f in ("gfx.dat", "sfx.dat"):
        shutil.copy(os.path.join(run_dir, "data", f), os.path.join(work, "data", f))

    deadline = time.monotonic() + a.minutes * 60
    runs = games = levels = steps = 0
    played = 0.0
    failures = []
    while time.monotonic() < deadline and not failures:
        left_ms = int((deadline - time.monotonic()) * 1000)
        play_ms = max(20000, min(rng.randint(60000, 300000), left_ms - 25000))
        script, n_steps, exit_ms = random_script(rng, play_ms)
        run = os.path.join(work, f"run{runs:03d}")
        os.mkdir(run)
        with open(os.path.join(run, "input.txt"), "w") as f:
            f.write(script)
        # The game data file (options, scores) carries on from run to run.
        for name in ("log.txt", "allegro.log"):
            p = os.path.join(work, name)
            if os.path.exists(p):
                os.remove(p)
        env = dict(os.environ, GP2X_SIM_DISPLAY="none",
                   GP2X_SIM_SCRIPT=os.path.join(run, "input.txt"),
                   GP2X_SIM_TIME=str(1700000000 + rng.randint(0, 10**8)))
        env.pop("GP2X_SIM_FAIL", None)
        env.pop("ALLEGRO_TRACE", None)
        started = time.monotonic()
        with open(os.path.join(run, "stdout.txt"), "wb") as out, \
             open(os.path.join(run, "stderr.txt"), "wb") as err:
            p = subprocess.Popen([binary], cwd=work, env=env, stdout=out, stderr=err,
                                 start_new_session=True)
            try:
                status = p.wait(timeout=exit_ms / 1000 + WATCHDOG_S)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
                status = None
        seconds = time.monotonic() - started
        played += seconds
        log = ""
        if os.path.exists(os.path.join(work, "log.txt")):
            shutil.copy(os.path.join(work, "log.txt"), os.path.join(run, "log.txt"))
            with open(os.path.join(run, "log.txt"), errors="replace") as f:
                log = f.read()
        with open(os.path.join(run, "stderr.txt"), errors="replace") as f:
            stderr = f.read()
        g = log.count("\nStarting new game.")
        lv = log.count("\nStarting level (")
        # The input steps the program lived to see.
        done = sum(1 for line in script.splitlines()[1:]
                   if int(line.split()[0]) <= seconds * 1000)
        runs += 1
        games += g
        levels += lv
        steps += min(done, n_steps)
        what = None
        if REPORT.search(stderr):
            what = "sanitizer report"
        elif status is None:
            what = "hang (killed by the watchdog)"
        elif status < 0:
            what = f"killed by signal {-status}"
        elif status not in (0, SCRIPT_EXIT):
            what = f"exit status {status}"
        print(f"soak: run {runs}: {seconds:.0f} s, status {status}, games {g}, levels {lv}"
              + (f"  ** {what}" if what else ""), flush=True)
        if what:
            failures.append(f"{what}: see {run} (stderr.txt, input.txt, log.txt)")
        else:
            shutil.rmtree(run)

    print(f"soak: {runs} runs, {played / 60:.1f} minutes, {games} games, {levels} levels, "
          f"{steps} input steps, {len(failures)} failures")
    for f in failures:
        print("soak: FAILED: " + f)
    if failures:
        sys.exit(1)
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
