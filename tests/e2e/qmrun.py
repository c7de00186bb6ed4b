"""Runs the real game headless on the simulated console, in a run folder of
its own, and hands back what the run left: the exit status, log.txt, the
trace log, standard output, data/quillmoor.dat, the screenshots and the
console's counters.

Standard library only. The binary, the built datafiles and the score-table
writer come from the environment CTest sets: QM_BINARY, QM_RUN_DATA,
QM_SEED_SCORES; run folders go under QM_RUNS (or the system's temp folder).

With QM_GUEST_BASE set (see tests/kernel/guest.py), every run boots the
old-ABI kernel under qemu-system-arm instead and runs the game there
(QM_GUEST_GAME, its path in the guest) in a copy of the run folder, which
then takes the guest's files. A run that shuts the game down must end
with the hand-over to the stand-in menu program, which must find nothing
of the game alive and only descriptors 0, 1 and 2; after any run nothing
of the game may be left (HandOverFailure). The consoles are kept under
QM_RUNS.

ARM programs are started under qemu-arm-static. With QM_ARM_GATE set (to
the table of the handheld's system calls), the game runs there as an
ARMv4T core with every system call logged (QM_RUNS/strace/, cut down to
the calls' counts once checked), and a run that makes a call outside the
table fails (CallsFailure). A run started through a tracer (wrap) is not
logged: qemu writes its log a piece at a time, each piece a stop for the
tracer, and the game then crawled and at times never left the title.
"""
import glob
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "kernel"))
import arm_gate  # noqa: E402
import guest  # noqa: E402

BINARY = os.environ.get("QM_BINARY", "")
RUN_DATA = os.environ.get("QM_RUN_DATA", "")
SEED_SCORES = os.environ.get("QM_SEED_SCORES", "")

# The host's sound stack stays out of the runs: ALSA reads this config in
# place of its own (and of ~/.asoundrc), which names no device.
NO_SOUND = os.path.join(HERE, "no_sound.conf")

TRACE = "trace.log"
REPORT = "console.txt"  # the console's counters at the end of a run

GATE_TABLE = os.environ.get("QM_ARM_GATE", "")


class CallsFailure(AssertionError):
    """The run made system calls that the handheld's Linux 2.4 lacks."""


class HandOverFailure(AssertionError):
    """Something of the game outlived its hand-over to the menu program."""


GUEST_RUNS = "/runs"  # the run folders' place in the guest


is_arm = arm_gate.is_arm


def command(path):
    """How to start the program: ARM ones under qemu, on its ARMv4T core."""
    return [arm_gate.QEMU, "-cpu", arm_gate.QEMU_CPU, path] if is_arm(path) else [path]


class Outcome:
    """What one run left behind. status is None when it had to be killed."""

    def __init__(self, folder, status, stdout):
        self.folder = folder
        self.status = status
        self.stdout = stdout
        self.killed_by = None  # the signal that ended it, when one did
        self.after_signal = None  # seconds from the signal sent to the end
        self.stderr = None  # standard error, when it was kept (not on the kernel)
        self.calls = None  # the system calls made, when they were logged
        self.handover = None  # on the kernel: what the menu program inherited (guest.Job.menu)
        self.log = read_text(os.path.join(folder, "log.txt"))
        self.trace = read_text(os.path.join(folder, TRACE))
        self.game_data = read_bytes(os.path.join(folder, "data", "quillmoor.dat"))
        report = read_text(os.path.join(folder, REPORT))
        self.console = None if not report else {
            name: int(value) for name, value in (line.split() for line in report.splitlines())}
        self.shots = {}
        shot_dir = os.path.join(folder, "shots")
        if os.path.isdir(shot_dir):
            for name in sorted(os.listdir(shot_dir)):
                self.shots[name] = os.path.join(shot_dir, name)

    def shot(self, name):
        """The screenshot as (width, height, rgb bytes); fails when missing."""
        if name not in self.shots:
            raise AssertionError("no screenshot %s (have %s)" % (name, sorted(self.shots)))
        return read_png(self.shots[name])


def read_text(path):
    """The file's text; None when there is no regular file at path (a FIFO
    there is never opened: that could wait)."""
    if not os.path.isfile(path):
        return None
    try:
        with open(path, encoding="latin-1", newline="") as f:
            return f.read()
    except FileNotFoundError:
        return None


def read_bytes(path):
    if not os.path.isfile(path):
        return None
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


class RunFolder:
    """A fresh folder laid out as the game's run folder."""

    def __init__(self, name):
        base = os.environ.get("QM_RUNS") or tempfile.gettempdir()
        self.path = os.path.join(base, name)
        shutil.rmtree(self.path, ignore_errors=True)
        for old in glob.glob(os.path.join(base, "strace", glob.escape(name) + "-*.log")):
            os.remove(old)
        for old in glob.glob(os.path.join(base, glob.escape(name) + "-*.console.txt")):
            os.remove(old)
        os.makedirs(os.path.join(self.path, "data"))
        os.makedirs(os.path.join(self.path, "shots"))
        self.guest_runs = 0

    def file(self, name):
        return os.path.join(self.path, name)

    def add_datafiles(self, names=("gfx.dat", "sfx.dat")):
        for n in names:
            shutil.copyfile(os.path.join(RUN_DATA, n), self.file("data/" + n))

    def write(self, name, content):
        mode = "wb" if isinstance(content, bytes) else "w"
        with open(self.file(name), mode) as f:
            f.write(content)

    def seed_game_data(self, window, sound_volume, music_vol, entries):
        """Writes data/quillmoor.dat with the game's own save: the settings
        and a table of five (name, score, level) entries."""
        args = command(SEED_SCORES) + [self.path, str(window), str(sound_volume), repr(music_vol)]
        for name, score, lvl in entries:
            args += [name, str(score), str(lvl)]
        subprocess.run(args, check=True, timeout=60)
        return read_bytes(self.file("data/quillmoor.dat"))

    def run(self, script, seconds=None, fail=None, limit=180, user=None, env=None, wrap=None,
            kill_when=None, memory_kb=None, signal_when=None, ignored=()):
        """Starts the game with the script (None: the folder's script.txt as
        it is); waits at most limit seconds. seconds fixes what time()
        answers, and so the game's random seed. user is a (user, group) to
        run as. wrap is a command that starts the game (strace and its
        arguments). kill_when, asked every 50 ms, kills the run once it
        answers true. memory_kb limits the program's address space (ulimit -v).
        signal_when is (signal, when): the signal is sent to the game once
        when(), asked every 20 ms, answers true. ignored: signals the game
        inherits as ignored."""
        if script is not None:
            self.write("script.txt", script)
        e = {k: v for k, v in os.environ.items() if not k.startswith("GP2X_SIM_")}
        e.update(
            GP2X_SIM_DISPLAY="none",
            GP2X_SIM_SCRIPT=self.file("script.txt"),
            GP2X_SIM_SHOT_DIR=self.file("shots"),
            ALLEGRO_TRACE=self.file(TRACE),
            GP2X_SIM_REPORT=self.file(REPORT),
            ALSA_CONFIG_PATH=NO_SOUND,
        )
        # Made empty beforehand and writable by all, so that a run in a
        # folder it cannot write to, or as another user, still reports.
        with open(self.file(REPORT), "w"):
            pass
        os.chmod(self.file(REPORT), 0o666)
        if seconds is not None:
            e["GP2X_SIM_TIME"] = str(seconds)
        if fail:
            e["GP2X_SIM_FAIL"] = fail
        if env:
            e.update(env)
        if guest.enabled():
            return self.run_in_guest(e, limit)
        cmd = command(BINARY)
        log = None
        if GATE_TABLE and is_arm(BINARY) and not wrap:
            log = self.strace_log()
            cmd = arm_gate.qemu_command(log) + [BINARY]
        if wrap:
            cmd = list(wrap) + cmd
        if memory_kb:
            cmd = ["sh", "-c", 'ulimit -v %d && exec "$@"' % memory_kb, "sh"] + cmd
        if user:
            cmd = ["setpriv", "--reuid=" + user[0], "--regid=" + user[1], "--clear-groups", "--"] + cmd
        def inherit_ignored():
            for sig in ignored:
                signal.signal(sig, signal.SIG_IGN)

        p = subprocess.Popen(cmd, cwd=self.path, env=e, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, start_new_session=True,
                             preexec_fn=inherit_ignored if ignored else None)
        sent = None
        try:
            if kill_when or signal_when:
                waited, step = 0.0, 0.05 if kill_when else 0.02
                while p.poll() is None and waited < limit:
                    if kill_when and kill_when():
                        break
                    if signal_when and sent is None and signal_when[1]():
                        os.kill(game_pid(p.pid) if wrap else p.pid, signal_when[0])
                        sent = time.monotonic()
                        if not kill_when:
                            break
                    time.sleep(step)
                    waited += step
                if kill_when and p.poll() is None:
                    raise subprocess.TimeoutExpired(cmd, waited)
            out, err = p.communicate(timeout=limit)
            status = p.returncode
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            out, err = p.communicate()
            status = None
        killed_by = -status if status is not None and status < 0 else None
        if killed_by:
            status = None  # ended by a signal
        outcome = Outcome(self.path, status, out.decode("latin-1"))
        outcome.stderr = err.decode("latin-1")
        outcome.killed_by = killed_by
        if sent is not None and killed_by:
            outcome.after_signal = time.monotonic() - sent
        if log:
            text = arm_gate.read_log(log)
            outcome.calls = arm_gate.strace_calls(text)
            passed, message = arm_gate.strace_report(arm_gate.Table(GATE_TABLE), text, log)
            if not passed:
                raise CallsFailure(message)
            # A run's log is some megabytes: a passed one keeps only its counts.
            with open(log, "w") as f:
                f.write(arm_gate.summary(outcome.calls))
        return outcome

    def run_in_guest(self, e, limit):
        """The run on the old-ABI kernel: the folder goes into the guest and
        comes back as the run left it."""
        at = GUEST_RUNS + "/" + os.path.basename(self.path)
        env = {k: v.replace(self.path, at) for k, v in e.items()
               if k.startswith("GP2X_SIM_") or k == "ALLEGRO_TRACE"}
        job = guest.Job("game", [os.environ["QM_GUEST_GAME"]], cwd=at, env=env, limit=limit, dump=at)
        self.guest_runs += 1
        guest.boot("%s-%d" % (os.path.basename(self.path), self.guest_runs), [job],
                   guest.folder_entries(self.path, at))
        for entry in os.listdir(self.path):
            target = os.path.join(self.path, entry)
            if os.path.isdir(target):
                shutil.rmtree(target)
            else:
                os.remove(target)
        for sub in ("data", "shots"):
            os.makedirs(os.path.join(self.path, sub))
        for path, data in job.files.items():
            if path.startswith(at + "/"):
                target = os.path.join(self.path, path[len(at) + 1:])
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as f:
                    f.write(data)
        status = None if job.timed_out or job.signal is not None else job.status
        outcome = Outcome(self.path, status, job.stdout.decode("latin-1"))
        outcome.handover = job.menu()
        problem = None
        if outcome.handover is not None:
            problem = guest.check_handover(job)
        elif outcome.log and outcome.log.endswith(" exiting allegro\n"):
            problem = "the game shut down, but the menu program did not run"
        if job.left:
            problem = "; ".join(filter(None, [problem, "alive after the run: " + ", ".join(
                "%d %s %s" % p for p in job.left)]))
        if problem:
            raise HandOverFailure(problem)
        return outcome

    def strace_log(self):
        """A fresh file name for the system calls of the next run, in a
        folder that any user the game runs as can write to."""
        folder = os.path.join(os.path.dirname(self.path), "strace")
        os.makedirs(folder, exist_ok=True)
        os.chmod(folder, 0o1777)
        base = os.path.join(folder, os.path.basename(self.path))
        n = 1
        while os.path.exists("%s-%d.log" % (base, n)):
            n += 1
        return "%s-%d.log" % (base, n)


def game_pid(tracer):
    """The program a tracer started: its first child."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/task/%d/children" % (tracer, tracer)) as f:
                children = f.read().split()
        except OSError:
            children = []
        if children:
            return int(children[0])
        time.sleep(0.01)
    raise AssertionError("the tracer %d started no program" % tracer)


def read_png(path):
    """Decodes an 8-bit RGB, non-interlaced PNG (what the console writes)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + ": not a PNG")
    pos, idat, width = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour != 2 or interlace:
                raise ValueError(path + ": not 8-bit RGB")
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    raw = zlib.decompress(idat)
    stride = 3 * width
    out = bytearray()
    prev = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        out += line
        prev = line
    return width, height, bytes(out)


def pixel(picture, x, y):
    w, _, rgb = picture
    i = 3 * (y * w + x)
    return tuple(rgb[i:i + 3])
