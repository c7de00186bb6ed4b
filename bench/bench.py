#!/usr/bin/env python3
"""Runs the benchmarks and prints one table: instruction counts (callgrind,
repeatable), wall-clock medians (Google Benchmark) and peak resident sizes,
each beside the handheld's budget.

The handheld: a 200 MHz ARM920T, one logic step every 20 ms, so a step has
4 M cycles. The host's counts are read as one instruction per cycle; the ARM
rows add the cycles estimated by the plugin's model of the ARM920T.

usage: bench.py BUILD_DIR [ARM_BUILD_DIR]

ARM_BUILD_DIR: the sim build cross-compiled for the ARM (make sim-arm, or
make bench, which builds its counter first); its counts and estimated
cycles are taken under qemu-arm with the plugin bench/qemu_count.c. Without
it the ARM rows are left out with a note.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

STEP_BUDGET = 4_000_000       # instructions in one 20 ms step
HANDHELD_HZ = 200_000_000     # instructions per handheld second
STEPS = 50                    # steps per play scene (SCENE_STEPS)


def die(msg):
    sys.exit("bench: " + msg)


def need(tool):
    from shutil import which
    if not which(tool):
        die(f"{tool} is not installed (see deps/build-deps.sh)")


def callgrind(counts, mode, run_dir, out_dir, toggles, per_call=False):
    """Instruction counts of the toggled functions: the total, or one figure
    per call of the first toggle when per_call is set."""
    out = os.path.join(out_dir, mode + ".cg")
    cmd = ["valgrind", "--tool=callgrind", "--collect-atstart=no",
           f"--callgrind-out-file={out}"]
    cmd += [f"--toggle-collect={t}" for t in toggles]
    if per_call:
        cmd.append(f"--dump-after={toggles[0]}")
    cmd += [counts, mode, run_dir]
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        die(f"callgrind run of '{mode}' failed:\n{r.stderr[-2000:]}")
    files = sorted((f for f in os.listdir(out_dir) if f.startswith(mode + ".cg")),
                   key=lambda f: int(f.rsplit(".", 1)[1]) if f.rsplit(".", 1)[1].isdigit() else 0)
    figures = []
    for f in files:
        path = os.path.join(out_dir, f)
        with open(path) as fh:
            m = re.search(r"^totals:\s*(\d+)", fh.read(), re.M)
        if per_call and not f.rsplit(".", 1)[1].isdigit():
            continue  # the dump at exit holds nothing
        figures.append((int(m.group(1)) if m else 0, path))
    return figures


def inclusive(path, names):
    """Inclusive instructions of the named functions in one profile."""
    r = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--auto=no",
                        "--threshold=100", path], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True)
    total = 0
    for name in names:
        for line in r.stdout.splitlines():
            m = re.match(r"\s*([\d,]+) \(.*\)\s+\S*:" + re.escape(name) + r" \[", line)
            if m:
                total += int(m.group(1).replace(",", ""))
                break
    return total


def peak_resident_kb(counts, mode, run_dir):
    """Maximum resident set size of a native run, from /usr/bin/time -v, or
    from the program's own getrusage when time is missing."""
    if os.path.exists("/usr/bin/time"):
        r = subprocess.run(["/usr/bin/time", "-v", counts, mode, run_dir],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", r.stderr)
        if m:
            return int(m.group(1)), "time -v"
    r = subprocess.run([counts, mode, run_dir], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True)
    m = re.search(r"peak resident: (\d+) kB", r.stdout)
    return (int(m.group(1)) if m else 0), "getrusage"


def wall_clock(bench, run_dir, out_dir):
    out = os.path.join(out_dir, "wallclock.json")
    r = subprocess.run([bench, run_dir, f"--benchmark_out={out}", "--benchmark_out_format=json",
                        "--benchmark_format=console"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        die(f"qm_bench failed:\n{r.stderr[-2000:]}")
    with open(out) as fh:
        data = json.load(fh)
    medians = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        name = b["run_name"].split("/")[0]
        medians[name] = b["real_time"] * scale
    return medians


ARM_MODES = ("startup", "worst", "plain", "music")
PAIRS = ("20/8", "40/16", "60/24")  # line fill / uncached access, the plugin's timings
MID = 1                             # 40/16
ARM_ENV = {"PATH": "/usr/bin:/bin", "LC_ALL": "C"}


def qemu_run(qemu, plugin, counts, mode, run_dir, out, options=""):
    """One run of the ARM qm_counts under qemu-arm with the plugin: its
    regions (instructions, cycles at each pair, display waits left out) and
    its profile lines; or None and why."""
    # The environment is the program's too, and the C library looks through
    # it: the same few variables every time, for the same counts.
    r = subprocess.run([qemu, "-plugin", f"{plugin},out={out}{options}", counts, mode, run_dir],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                       env=ARM_ENV)
    if r.returncode != 0 or not os.path.exists(out):
        return None, f"the ARM run of '{mode}' failed: {r.stderr.strip()[-300:]}"
    with open(out) as fh:
        lines = fh.read().splitlines()
    regions = [tuple(int(x) for x in l.split()) for l in lines if l and not l.startswith("#")]
    if not regions:
        return None, f"the ARM run of '{mode}' counted nothing"
    return (regions, [l for l in lines if l.startswith("#kind ") or l.startswith("#fn ")]), None


def arm_counts(arm_build, plugin, out_dir):
    """The ARM build's qm_counts under qemu-arm with the counting plugin: by
    mode, one (instructions, cycles at each pair, waits) per region; and the
    profile of the level-11 step with the most cycles at 40/16; or a note why
    there are none."""
    counts = os.path.join(arm_build or "", "bench", "qm_counts")
    run_dir = os.path.join(arm_build or "", "run")
    if not arm_build or not os.path.exists(counts):
        return None, None, ("no ARM build (%s): make bench builds it, unless ARM=0 (about 5-8 "
                            "minutes cold)" % (counts if arm_build else "none given"))
    if not os.path.exists(os.path.join(run_dir, "data", "gfx.dat")):
        return None, None, f"the ARM build has no {run_dir}/data: make sim-arm"
    qemu = shutil.which("qemu-arm")
    if not qemu:
        return None, None, ("qemu-arm is missing (Debian's qemu-user: its plugins count the ARM "
                            "instructions)")
    if not os.path.exists(plugin):
        return None, None, f"{plugin} is missing: build first (make build)"
    figures = {}
    for mode in ARM_MODES:
        got, note = qemu_run(qemu, plugin, counts, mode, run_dir,
                             os.path.join(out_dir, "arm-" + mode + ".txt"))
        if note:
            return None, None, note
        figures[mode] = got[0]
    # The start-up's palette loads wait for the display: a count without
    # them left out would be neither right nor the same twice.
    if not figures["startup"][0][-1]:
        die("the ARM start-up ran no display wait (gp2x_gfx_vsync): the plugin did not find the "
            "function, so its counts would hold the waits; see bench/qemu_count.c, wait=")
    worst = max(range(len(figures["worst"])), key=lambda i: figures["worst"][i][1 + MID])
    got, note = qemu_run(qemu, plugin, counts, "worst", run_dir,
                         os.path.join(out_dir, "arm-worst-profile.txt"),
                         f",profile=1,region={worst + 1}")
    if note:
        return None, None, note
    return figures, (worst, got[1]), None


def demangle(names):
    if not shutil.which("c++filt"):
        return names
    r = subprocess.run(["c++filt", "--no-params"], input="\n".join(names), stdout=subprocess.PIPE,
                       text=True)
    out = r.stdout.splitlines()
    return out if len(out) == len(names) else names


def print_profile(step, lines, top=15):
    """The extra cycles of one step by kind and by function."""
    kinds = [l.split() for l in lines if l.startswith("#kind ")]
    fns = [l.split(None, 5) for l in lines if l.startswith("#fn ")]
    print(f"ARM, level-11 step {step + 1} (the most cycles at {PAIRS[MID]}): extra cycles beyond "
          "one an instruction")
    print(f"  {'by kind':40} {'events':>9}  " + "  ".join(f"{p:>9}" for p in PAIRS))
    for k in kinds:
        print(f"  {k[1]:40} {int(k[2]):9,}  " + "  ".join(f"{int(x):9,}" for x in k[3:6]))
    names = demangle([f[5] for f in fns[:top]])
    print(f"  {'by function (top %d)' % top:40} {'instr.':>9}  " + "  ".join(f"{p:>9}" for p in PAIRS))
    for f, name in zip(fns[:top], names):
        print(f"  {name[:40]:40} {int(f[1]):9,}  " + "  ".join(f"{int(x):9,}" for x in f[2:5]))


def cpu_seconds(pid):
    """User plus system time of a process, all its threads, in seconds."""
    with open(f"/proc/{pid}/stat") as fh:
        fields = fh.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def idle_share(game, run_dir, display, settle=4.0, span=5.0):
    """The share of a core the real program takes on the title with no input:
    its processor time over a few seconds after start-up, in a scratch
    folder with a copy of the datafiles. display: 'none', or an X display
    for the window."""
    work = tempfile.mkdtemp(prefix="qm_idle_")
    try:
        os.mkdir(os.path.join(work, "data"))
        for f in ("gfx.dat", "sfx.dat"):
            shutil.copy(os.path.join(run_dir, "data", f), os.path.join(work, "data", f))
        script = os.path.join(work, "idle.txt")
        with open(script, "w") as fh:
            fh.write("# the title, untouched, then out\n")
            fh.write(f"{int((settle + span + 3) * 1000)} exit 0\n")
        env = dict(os.environ, GP2X_SIM_SCRIPT=script)
        env.pop("GP2X_SIM_FAIL", None)
        if display == "none":
            env["GP2X_SIM_DISPLAY"] = "none"
        else:
            env["GP2X_SIM_DISPLAY"] = "window"
            env["DISPLAY"] = display
        p = subprocess.Popen([game], cwd=work, env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        try:
            time.sleep(settle)
            if p.poll() is not None:
                return None
            c0, t0 = cpu_seconds(p.pid), time.monotonic()
            time.sleep(span)
            if p.poll() is not None:
                return None
            c1, t1 = cpu_seconds(p.pid), time.monotonic()
            p.wait(timeout=30)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        return (c1 - c0) / (t1 - t0)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def idle_in_window(game, run_dir):
    """The idle share in the window, on a virtual X server (Debian's xvfb),
    else on the display of DISPLAY; or a note why it was not measured."""
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        if os.environ.get("DISPLAY"):
            share = idle_share(game, run_dir, os.environ["DISPLAY"])
            if share is None:
                return None, "the program ended early"
            return share, "on DISPLAY %s (no Xvfb)" % os.environ["DISPLAY"]
        return None, "Xvfb is not installed (Debian's xvfb), and no DISPLAY"
    display = ":%d" % (90 + os.getpid() % 9)
    x = subprocess.Popen([xvfb, display, "-screen", "0", "640x480x24", "-nolisten", "tcp"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1.5)
        if x.poll() is not None:
            return None, "Xvfb did not start"
        share = idle_share(game, run_dir, display)
        return (share, "on Xvfb") if share is not None else (None, "the program ended early")
    finally:
        x.terminate()
        x.wait()


def fmt_count(n):
    if n >= 10_000_000:
        return f"{n / 1e6:,.0f} M"
    if n >= 1_000_000:
        return f"{n / 1e6:,.2f} M"
    return f"{n / 1e3:,.0f} k"


def fmt_time(s):
    if s is None:
        return "-"
    if s >= 1:
        return f"{s:.2f} s"
    if s >= 1e-3:
        return f"{s * 1e3:.2f} ms"
    return f"{s * 1e6:.1f} us"


def main():
    if len(sys.argv) not in (2, 3):
        die("usage: bench.py BUILD_DIR [ARM_BUILD_DIR]")
    build = os.path.abspath(sys.argv[1])
    arm_build = os.path.abspath(sys.argv[2]) if len(sys.argv) == 3 else None
    run_dir = os.path.join(build, "run")
    counts = os.path.join(build, "bench", "qm_counts")
    bench = os.path.join(build, "bench", "qm_bench")
    for p in (counts, bench, os.path.join(run_dir, "data", "gfx.dat")):
        if not os.path.exists(p):
            die(f"{p} is missing: build first (make build)")
    need("valgrind")
    need("callgrind_annotate")

    work = tempfile.mkdtemp(prefix="qm_bench_cg_")
    print("bench: counting instructions under callgrind ...", file=sys.stderr)
    # The display waits of the palette loads are time, not work: left out.
    vsync = "*gp2x_gfx_vsync*"
    startup = callgrind(counts, "startup", run_dir, work, ["bench_startup", vsync])
    start_n, start_path = startup[0]
    tables = inclusive(start_path, [
        "make_light_table(COLOR_MAP*, RGB const*, int, int, int, void (*)(int))",
        "make_trans_table(COLOR_MAP*, RGB const*, int, int, int, void (*)(int))"])
    datafiles = inclusive(start_path, ["load_checked_datafile(char const*, DatafileKinds const&)"])
    worst = [n for n, _ in callgrind(counts, "worst", run_dir, work, ["bench_worst_step"], True)]
    plain = [n for n, _ in callgrind(counts, "plain", run_dir, work, ["bench_plain_step"], True)]
    music = callgrind(counts, "music", run_dir, work, ["bench_music_second"])[0][0]
    blits = {}
    for m in ("fill-accelerated", "fill-software", "copy-accelerated", "copy-software",
              "lcd-look", "lcd-picture"):
        blits[m] = callgrind(counts, m, run_dir, work, ["bench_" + m.replace("-", "_")])[0][0]

    print("bench: ARM instructions and estimated cycles under qemu ...", file=sys.stderr)
    arm, arm_profile, arm_note = arm_counts(
        arm_build, os.path.join(build, "bench", "libqm_qemu_count.so"), work)

    print("bench: idle share of a core on the title ...", file=sys.stderr)
    game = os.path.join(run_dir, "Quillmoor2X")
    idle_headless = idle_share(game, run_dir, "none") if os.path.exists(game) else None
    idle_window, window_note = idle_in_window(game, run_dir) if os.path.exists(game) else (
        None, "no game")

    print("bench: peak resident sizes ...", file=sys.stderr)
    mem_start, how = peak_resident_kb(counts, "startup", run_dir)
    mem_game, _ = peak_resident_kb(counts, "worst", run_dir)

    print("bench: wall-clock medians (Google Benchmark) ...", file=sys.stderr)
    wall = wall_clock(bench, run_dir, work)

    def per_step(name):
        return wall[name] / STEPS if name in wall else None

    def step_share(n):
        return f"{100.0 * n / STEP_BUDGET:.1f}% of a 20 ms step"

    def verdict(ok):
        return "met" if ok else "NOT met"

    rows = []
    w_max, w_mean = max(worst), sum(worst) / len(worst)
    p_max, p_mean = max(plain), sum(plain) / len(plain)
    rows.append(("worst play step + frame, level 11 (max of 50)", fmt_count(w_max),
                 step_share(w_max), "<= 1 M: " + verdict(w_max <= 1_000_000),
                 fmt_time(per_step("BM_WorstScene"))))
    rows.append(("  mean of the 50 steps", fmt_count(w_mean), step_share(w_mean), "", ""))
    rows.append(("plain play step + frame, level 1 (max of 50)", fmt_count(p_max),
                 step_share(p_max), "<= 0.6 M: " + verdict(p_max <= 600_000),
                 fmt_time(per_step("BM_PlainScene"))))
    rows.append(("  mean of the 50 steps", fmt_count(p_mean), step_share(p_mean), "", ""))
    rows.append(("start-up, power-on to the first title frame", fmt_count(start_n),
                 f"{start_n / HANDHELD_HZ:.2f} s on the handheld",
                 "<= 150 M: " + verdict(start_n <= 150_000_000),
                 fmt_time(wall.get("BM_Startup"))))
    rows.append(("  of which the two colour tables", fmt_count(tables),
                 f"{tables / HANDHELD_HZ:.2f} s", "", ""))
    rows.append(("  of which the two datafiles", fmt_count(datafiles),
                 f"{datafiles / HANDHELD_HZ:.2f} s", "", ""))
    rows.append(("music box, one second of music", fmt_count(music),
                 f"{100.0 * music / HANDHELD_HZ:.1f}% of the processor",
                 "<= 20 M: " + verdict(music <= 20_000_000),
                 fmt_time(wall.get("BM_MusicSecond"))))
    labels = {
        "fill-accelerated": ("fill of the whole screen, blitter (simulated)", "BM_FillAccelerated"),
        "fill-software": ("  the same, library software fill", "BM_FillSoftware"),
        "copy-accelerated": ("copy of the screen, up one row, blitter (simulated)",
                             "BM_CopyAccelerated"),
        "copy-software": ("  the same, library software copy", "BM_CopySoftware"),
    }
    for m, (label, bm) in labels.items():
        rows.append((label, fmt_count(blits[m]), "host: " + step_share(blits[m]), "",
                     fmt_time(wall.get(bm))))

    def at_60(bm):
        s = wall.get(bm)
        return f"host: {100.0 * 60 * s:.2f}% of a core at 60 a second" if s else "-"
    rows.append(("window: look for a change, LCD unchanged", fmt_count(blits["lcd-look"]),
                 at_60("BM_LcdLook"), "", fmt_time(wall.get("BM_LcdLook"))))
    rows.append(("  the picture made when it changed", fmt_count(blits["lcd-picture"]),
                 at_60("BM_LcdPicture"), "",
                 fmt_time(wall.get("BM_LcdPicture"))))
    if arm:
        def column(regions, i, f):
            return f(r[i] for r in regions)

        def mean(values):
            values = list(values)
            return sum(values) / len(values)

        def cycles(regions, f):
            return [column(regions, 1 + t, f) for t in range(len(PAIRS))]

        def triple(values):
            digits = 0 if max(values) >= 100_000_000 else 1 if max(values) >= 10_000_000 else 2
            return " | ".join(f"{v / 1e6:,.{digits}f}" for v in values) + " M"

        def step_shares(values):
            return " | ".join(f"{100.0 * v / STEP_BUDGET:.0f}" for v in values) + \
                "% of a 4 M-cycle step"

        est = "  est. cycles, fill/uncached " + " | ".join(PAIRS)
        for mode, label, goal, cycle_goal in (
                ("worst", "ARM: worst play step + frame, level 11", 1_600_000, 2_800_000),
                ("plain", "ARM: plain play step + frame, level 1", None, 1_000_000)):
            a = arm[mode]
            top, top_c = column(a, 0, max), cycles(a, max)
            rows.append((label + " (max of 50)", fmt_count(top), step_share(top),
                         f"<= {goal / 1e6:.1f} M: " + verdict(top <= goal) if goal else "", ""))
            rows.append((est + " (max)", triple(top_c), step_shares(top_c),
                         f"<= {cycle_goal / 1e6:.1f} M at {PAIRS[MID]}: " +
                         verdict(top_c[MID] <= cycle_goal), ""))
            rows.append(("  mean of the 50 steps", fmt_count(column(a, 0, mean)),
                         step_share(column(a, 0, mean)), "", ""))
            rows.append((est + " (mean)", triple(cycles(a, mean)),
                         step_shares(cycles(a, mean)), "", ""))
        for mode, label, what in (
                ("startup", "ARM: start-up, power-on to the first title frame", "s"),
                ("music", "ARM: music box, one second of music", "%")):
            n, c = arm[mode][0][0], arm[mode][0][1:1 + len(PAIRS)]
            if what == "s":
                budget = f"{n / HANDHELD_HZ:.2f} s on the handheld"
                c_budget = " | ".join(f"{v / HANDHELD_HZ:.2f}" for v in c) + " s at 200 MHz"
            else:
                budget = f"{100.0 * n / HANDHELD_HZ:.1f}% of the processor"
                c_budget = " | ".join(f"{100.0 * v / HANDHELD_HZ:.1f}" for v in c) + \
                    "% of the processor"
            rows.append((label, fmt_count(n), budget, "", ""))
            rows.append((est, triple(c), c_budget, "", ""))

    def share(v):
        return f"{100.0 * v:.1f}% of a core" if v is not None else "-"
    rows.append(("idle on the title, headless (the whole program)", share(idle_headless),
                 "50 steps and frames a second", "<= 5%: " +
                 verdict(idle_headless is not None and idle_headless <= 0.05), ""))
    rows.append(("idle on the title, in the window", share(idle_window),
                 window_note or "", "", ""))
    rows.append(("peak resident size, start-up", f"{mem_start:,} kB", how, "", ""))
    rows.append(("peak resident size, level-11 game", f"{mem_game:,} kB", how, "", ""))

    head = ("piece", "instructions", "handheld budget", "goal", "wall-clock median")
    widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(5)]
    line = "  ".join("-" * w for w in widths)
    print(line)
    print("  ".join(h.ljust(w) for h, w in zip(head, widths)))
    print(line)
    for r in rows:
        print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)))
    print(line)
    print("Instructions: callgrind, counted inside the measured functions only (the main\n"
          "thread; the display waits of palette loads left out). Wall-clock: this machine,\n"
          "median of 5; a play row is per step. The blitter rows are the host's cost of the\n"
          "simulated blitter; on the handheld the blitter does that work.\n"
          "ARM: the ARM build's instructions under qemu-arm (a plugin counts every\n"
          "block the main thread runs between marks; the display waits left out), and\n"
          "the cycles an ARM920T would take for them by the plugin's model (its caches,\n"
          "write buffer, uncached video memory and core timings; the line fill and\n"
          "uncached access times are assumptions, three pairs: bench/README.md).\n"
          "Window: the console's look for a changed LCD, made 60 times a second while\n"
          "its window is open, and the picture it then presents.\n"
          "Idle: processor time of the real program over 5 s on the title, no input.")
    if arm_note:
        print("ARM rows left out: " + arm_note)
    if arm_profile:
        print()
        print_profile(*arm_profile)
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
