#!/usr/bin/env python3
"""Runs the benchmarks and prints one table: instruction counts (callgrind,
repeatable), wall-clock medians (Google Benchmark) and peak resident sizes,
each beside the handheld's budget.

The handheld: a 200 MHz ARM920T, one logic step every 20 ms, so a step has
4 M cycles; counts are read as one instruction per cycle.

usage: bench.py BUILD_DIR
"""
import json
import os
import re
import subprocess
import sys
import tempfile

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
    if len(sys.argv) != 2:
        die("usage: bench.py BUILD_DIR")
    build = os.path.abspath(sys.argv[1])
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
    for m in ("fill-accelerated", "fill-software", "copy-accelerated", "copy-software"):
        blits[m] = callgrind(counts, m, run_dir, work, ["bench_" + m.replace("-", "_")])[0][0]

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
                 step_share(p_max), "", fmt_time(per_step("BM_PlainScene"))))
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
          "simulated blitter; on the handheld the blitter does that work.")
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
