#!/usr/bin/env python3
"""PLAY from the title reaches play; pause, quit to the title, quit.

usage: road_run.py PROGRAM DATA_DIR (the folder with gfx.dat and sfx.dat)
Fails on any exit status but 0, a run past its deadline, a log without the
steps of a game's start in order, or a sanitizer report on standard error.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import arm_gate  # noqa: E402

# Generous margins: a sanitized build on a busy machine starts slowly. The
# console keeps each press until the program has read it twice.
SCRIPT = """\
3000 tap B 150
12000 tap A 150
14000 tap X 150
17000 press R L
17500 release R L
60000 exit 3
"""
STEPS = ["\nStarting new game.\n", "\nStarting level (1).\n", "  creating player\n",
         "  creating map\n", "  creating zombies\n", "  starting game play\n",
         "\nExit game:\n", " saving game data\n", " exiting allegro\n"]
REPORT = re.compile(r"Sanitizer|runtime error:")


def main():
    program, data = sys.argv[1], sys.argv[2]
    if not all(os.path.exists(os.path.join(data, f)) for f in ("gfx.dat", "sfx.dat")):
        print(f"no datafiles in {data}")
        return 1
    run = tempfile.mkdtemp(prefix="qm_road_")
    try:
        os.mkdir(os.path.join(run, "data"))
        for f in ("gfx.dat", "sfx.dat"):
            shutil.copy(os.path.join(data, f), os.path.join(run, "data", f))
        with open(os.path.join(run, "input.txt"), "w") as f:
            f.write(SCRIPT)
        env = dict(os.environ, GP2X_SIM_DISPLAY="none", GP2X_SIM_SCRIPT="input.txt")
        env.pop("GP2X_SIM_FAIL", None)
        # An ARM program runs under qemu; with the ARM gate on (QM_ARM_GATE
        # names the table of 2.4 calls) as an ARMv4T core, its calls checked.
        gate = os.environ.get("QM_ARM_GATE") if arm_gate.is_arm(program) else None
        log = os.path.join(run, "strace.log")
        cmd = (arm_gate.qemu_command(log) if gate else [arm_gate.QEMU]) if arm_gate.is_arm(program) else []
        try:
            p = subprocess.run(cmd + [program], cwd=run, env=env, capture_output=True, timeout=180)
        except subprocess.TimeoutExpired:
            print("the program did not end")
            return 1
        if gate:
            passed, message = arm_gate.strace_report(arm_gate.Table(gate), arm_gate.read_log(log), program)
            print(message)
            if not passed:
                return 1
        err = p.stderr.decode(errors="replace")
        with open(os.path.join(run, "log.txt"), errors="replace") as f:
            log = f.read()
        failed = False
        if REPORT.search(err):
            print("sanitizer report:\n" + err)
            failed = True
        if p.returncode != 0:
            print(f"exit status {p.returncode} (3: the script's own exit, the quit was missed)")
            failed = True
        at = 0
        for step in STEPS:
            found = log.find(step, at)
            if found < 0:
                print(f"log.txt lacks {step!r} after offset {at}")
                failed = True
                break
            at = found + len(step)
        if failed:
            print("log.txt:\n" + log)
        return 1 if failed else 0
    finally:
        shutil.rmtree(run)


if __name__ == "__main__":
    sys.exit(main())
