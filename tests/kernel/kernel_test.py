"""Checks run in the guest, on the old-ABI kernel: the threads library's
stock path and the handheld's runtime.

    python3 kernel_test.py threads|runtime

boots the guest once for the case and exits 0 when it holds; a failure
names the console kept in QM_RUNS. QM_GUEST_PROGRAMS is the programs'
folder in the guest.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guest  # noqa: E402

PROGRAMS = os.environ.get("QM_GUEST_PROGRAMS", "/rig")


class Failure(Exception):
    pass


def expect(job, status, stdout=None, nothing_left=True):
    """The problems with a job's report, as a list."""
    out = job.stdout.decode("latin-1")
    problems = []
    if job.timed_out:
        problems.append("timed out after %d s" % job.limit)
    elif job.status != status:
        problems.append("status %s (signal %s), wanted %d" % (job.status, job.signal, status))
    if stdout is not None and out != stdout:
        problems.append("output %r, wanted %r" % (out, stdout))
    if nothing_left and job.left:
        problems.append("left alive: %s" % ", ".join("%d %s %s" % p for p in job.left))
    return problems


def threads():
    """The stock path (each thread its own process), what the game's
    threads rely on, the process's end with threads running, and an exec
    from a threaded program, through the C library and around it."""
    program = PROGRAMS + "/threads_check"
    checks = guest.Job("checks", [program], stderr=True, limit=120)
    # mode: (status, output, whether the hand-over must be clean)
    modes = {
        "exit-running": (0, "pending line", None),
        "exit-from-thread": (3, "pending line", None),
        "exec": (0, "pending line", True),
        "exec-missing": (0, "pending line and the threads joined", None),
        # Around the C library's exec the manager lives on: the rig must see it.
        "exec-bare": (0, "pending line", False),
    }
    jobs = {m: guest.Job(m, [program, m], limit=60) for m in modes}
    console = guest.boot("kernel_threads", [checks] + list(jobs.values()))

    problems = []
    out = checks.stdout.decode("latin-1")
    print(out, end="")
    lines = out.splitlines()
    if not lines or not lines[0].startswith("path: stock "):
        problems.append("checks: not the stock path: %r" % (lines[:1],))
    problems += ["checks: " + p for p in expect(checks, 0)]
    problems += ["checks: " + line for line in lines[1:] if not line.startswith("ok ")]
    for mode, (status, stdout, clean) in modes.items():
        job = jobs[mode]
        problems += ["%s: %s" % (mode, p) for p in expect(job, status, stdout, nothing_left=clean is not False)]
        if clean is None:
            continue
        handover = guest.check_handover(job)
        print("%s: %s" % (mode, handover or "the menu holds 0, 1, 2 and nothing else is alive"))
        if clean and handover:
            problems.append("%s: %s" % (mode, handover))
        if not clean and (handover is None or "still alive" not in handover):
            problems.append("%s: the rig saw nothing left behind: %s" % (mode, handover))
    if problems:
        raise Failure("\n  ".join(["console: " + console] + problems))


def runtime():
    """The runtime's own check, five times: its exit with threads running
    is a race the library must win."""
    jobs = [guest.Job("run%d" % i, [PROGRAMS + "/runtime_check"], stderr=True) for i in range(1, 6)]
    console = guest.boot("kernel_runtime", jobs)
    problems = []
    for j in jobs:
        problems += ["%s: %s" % (j.name, p) for p in expect(j, 0, "ready 5 2.50\n")]
    if problems:
        raise Failure("\n  ".join(["console: " + console] + problems))
    print("the runtime check passed 5 of 5 on the stock path")


CASES = {"threads": threads, "runtime": runtime}


def main(argv):
    if len(argv) != 2 or argv[1] not in CASES:
        print("usage: kernel_test.py " + "|".join(CASES))
        return 2
    try:
        CASES[argv[1]]()
    except (Failure, AssertionError) as e:
        print("FAILED %s: %s" % (argv[1], e))
        return 1
    print("passed " + argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
