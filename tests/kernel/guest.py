"""Runs programs in the checks' guest: the old-ABI kernel under
qemu-system-arm (versatilepb, an ARMv4T core), booted with an initramfs of
the rig's base (/init, the stand-in menu, the programs; made by the build)
and an archive of this boot's jobs and files laid over it.

Standard library only. From the environment CTest sets: QM_KERNEL (the
zImage), QM_KERNEL_DTB, QM_GUEST_BASE (the base archive); the consoles are
kept under QM_RUNS (or the system's temp folder).
"""
import base64
import os
import subprocess
import tempfile
import time

QEMU_SYSTEM = os.environ.get("QM_QEMU_SYSTEM_ARM", "qemu-system-arm")
BOOT_MARGIN = 60  # seconds for the boot and the reports, beyond the jobs' limits


class GuestFailure(AssertionError):
    """The guest did not boot, hung, or did not report what it was to."""


def enabled():
    return bool(os.environ.get("QM_GUEST_BASE"))


class Job:
    """One program to run in the guest; its report once the guest ran it."""

    def __init__(self, name, argv, cwd="/", env=None, limit=60, stderr=False, dump=None):
        self.name, self.argv, self.cwd, self.env = name, list(argv), cwd, dict(env or {})
        self.limit, self.stderr, self.dump = limit, stderr, dump
        # Filled from the console.
        self.status = None   # exit status; None when ended by a signal or timed out
        self.signal = None
        self.timed_out = False
        self.stdout = b""
        self.left = []       # (pid, comm, state) alive after it ended
        self.files = {}      # guest path -> bytes, of the dump folder and /menu.txt
        self.reported = False

    def lines(self):
        out = ["job " + self.name, "cwd " + self.cwd, "limit %d" % self.limit]
        out += ["env %s=%s" % kv for kv in sorted(self.env.items())]
        out += ["arg " + a for a in self.argv]
        if self.stderr:
            out.append("stderr")
        if self.dump:
            out.append("dump " + self.dump)
        return out + ["end"]

    def menu(self):
        """The stand-in menu's report as (fds {n: target}, procs [(pid, comm, rss_kb)]),
        or None when the menu did not run."""
        text = self.files.get("/menu.txt")
        if text is None:
            return None
        fds, procs = {}, []
        for line in text.decode("latin-1").splitlines():
            w = line.split(" ")
            if w[0] == "fd":
                fds[int(w[1])] = " ".join(w[2:])
            elif w[0] == "proc":
                procs.append((int(w[1]), " ".join(w[2:-1]), int(w[-1])))
        return fds, procs


def cpio(entries):
    """A newc archive of (path, mode, bytes or None[, (major, minor) of a
    device])."""
    out = bytearray()
    ino = 1000

    def pad():
        out.extend(b"\0" * (-len(out) % 4))

    for entry in list(entries) + [("TRAILER!!!", 0, b"")]:
        path, mode, data = entry[:3]
        major, minor = entry[3] if len(entry) > 3 else (0, 0)
        data = b"" if data is None else data
        name = path.lstrip("/").encode() + b"\0"
        ino += 1
        fields = (ino, mode, 0, 0, 1, 0, len(data), 0, 0, major, minor, len(name), 0)
        out += b"070701" + b"".join(b"%08X" % f for f in fields) + name
        pad()
        out += data
        pad()
    return bytes(out)


def folder_entries(host_dir, guest_dir):
    """The archive entries of a host folder put at guest_dir, parents first."""
    entries = []
    parts = guest_dir.strip("/").split("/")
    for i in range(1, len(parts) + 1):
        entries.append(("/".join(parts[:i]), 0o40755, None))
    for root, dirs, files in os.walk(host_dir):
        dirs.sort()
        rel = os.path.relpath(root, host_dir)
        base = guest_dir.rstrip("/") + ("" if rel == "." else "/" + rel)
        for d in dirs:
            entries.append((base + "/" + d, 0o40777, None))
        for f in sorted(files):
            with open(os.path.join(root, f), "rb") as fh:
                mode = 0o100755 if os.access(os.path.join(root, f), os.X_OK) else 0o100666
                entries.append((base + "/" + f, mode, fh.read()))
    return entries


def boot(name, jobs, entries=()):
    """Boots the guest once to run the jobs in order, with the archive
    entries laid over the base. Fills each job's report; the console is
    kept as QM_RUNS/NAME.console.txt. Raises GuestFailure when the boot
    hangs or a job is not reported."""
    runs = os.environ.get("QM_RUNS") or tempfile.gettempdir()
    os.makedirs(runs, exist_ok=True)
    console_path = os.path.join(runs, name + ".console.txt")
    job_list = "\n".join(line for j in jobs for line in j.lines()) + "\n"
    overlay = cpio([("job", 0o40755, None), ("job/list", 0o100644, job_list.encode())] + list(entries))
    initrd = os.path.join(runs, name + ".initramfs")
    with open(os.environ["QM_GUEST_BASE"], "rb") as f:
        base = f.read()
    with open(initrd, "wb") as f:
        f.write(base + overlay)
    cmd = [QEMU_SYSTEM, "-M", "versatilepb", "-cpu", "ti925t", "-m", "256",
           "-kernel", os.environ["QM_KERNEL"], "-dtb", os.environ["QM_KERNEL_DTB"],
           "-initrd", initrd, "-append", "console=ttyAMA0 rdinit=/init panic=-1",
           "-nographic", "-no-reboot", "-monitor", "none", "-serial", "stdio",
           "-audiodev", "none,id=silent"]
    limit = sum(j.limit for j in jobs) + BOOT_MARGIN
    started = time.monotonic()
    with open(console_path, "wb") as console:
        p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=console, stderr=subprocess.STDOUT)
        try:
            p.wait(timeout=limit)
            hung = False
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            hung = True
    seconds = time.monotonic() - started
    os.remove(initrd)
    with open(console_path, "rb") as f:
        text = f.read().decode("latin-1")
    done = parse(text, jobs)
    with open(console_path, "a") as f:
        f.write("\n[host] %s after %.1f s of wall time\n" % ("killed" if hung else "ended", seconds))
    if hung or not done:
        what = ("the guest hung: killed after %d s" % limit if hung
                else "the guest ended (status %s) before reporting every job" % p.returncode)
        raise GuestFailure("%s; its console: %s\n%s" % (what, console_path, tail(text)))
    for j in jobs:
        if not j.reported:
            raise GuestFailure("job %s was not reported; console: %s\n%s" % (j.name, console_path, tail(text)))
    return console_path


def tail(text, lines=40):
    return "\n".join(text.replace("\r", "").splitlines()[-lines:])


def parse(text, jobs):
    """Reads the @qm lines into the jobs; True when the guest said done."""
    by_name = {j.name: j for j in jobs}
    job, file_path, chunks, done = None, None, [], False

    def close_file():
        nonlocal file_path, chunks
        if job is not None and file_path is not None:
            job.files[file_path] = b"".join(chunks)
        file_path, chunks = None, []

    for raw in text.replace("\r", "").splitlines():
        at = raw.find("@qm ")
        if at < 0:
            continue
        word, _, rest = raw[at + 4:].partition(" ")
        if word != "data":
            close_file()
        if word == "begin":
            job = by_name.get(rest)
        elif word == "done":
            done = True
        elif job is None:
            continue
        elif word == "out":
            job.stdout += base64.b64decode(rest)
        elif word == "status":
            job.status = int(rest)
        elif word == "signal":
            job.signal = int(rest)
        elif word == "timeout":
            job.timed_out = True
        elif word == "left":
            pid, _, comm = rest.partition(" ")
            job.left.append((int(pid), comm[:-2], comm[-1:]))
        elif word == "file":
            file_path = rest.rsplit(" ", 1)[0]
        elif word == "data":
            chunks.append(base64.b64decode(rest))
        elif word == "end":
            job.reported = True
            job = None
    close_file()
    return done


def check_handover(job):
    """After the hand-over the menu program is all that is left of the
    program: it holds only descriptors 0, 1 and 2 and no other process of
    the program is alive. A message, or None when it holds."""
    report = job.menu()
    if report is None:
        return "the menu program did not run"
    fds, procs = report
    problems = []
    if sorted(fds) != [0, 1, 2]:
        problems.append("the menu holds descriptors %s" % ", ".join("%d (%s)" % kv for kv in sorted(fds.items())))
    if procs:
        problems.append("still alive beside the menu: %s" % ", ".join(
            "%d %s (%d kB resident)" % p for p in procs))
    return "; ".join(problems) or None


def base_archive(out, files):
    """The initramfs's base: its folders, the console device and the files
    (guest path -> host file), all executable."""
    folders = ["dev", "proc", "sys", "tmp", "runs"]
    entries = [(d, 0o40755, None) for d in folders] + [("dev/console", 0o20600, None, (5, 1))]
    for guest_path in sorted(files):
        parts = guest_path.strip("/").split("/")
        for i in range(1, len(parts)):
            d = "/".join(parts[:i])
            if d not in folders:
                folders.append(d)
                entries.append((d, 0o40755, None))
        with open(files[guest_path], "rb") as f:
            entries.append((guest_path, 0o100755, f.read()))
    with open(out, "wb") as f:
        f.write(cpio(entries))


if __name__ == "__main__":
    import sys
    if len(sys.argv) < 3 or sys.argv[1] != "base":
        sys.exit("usage: guest.py base OUT GUEST_PATH=FILE ...")
    base_archive(sys.argv[2], dict(a.split("=", 1) for a in sys.argv[3:]))
