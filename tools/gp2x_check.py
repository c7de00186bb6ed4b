#!/usr/bin/env python3
"""Checks of the handheld build's deliverables.

  gp2x_check.py static  BUILD [SRC]  the program: static ARM executable
  gp2x_check.py objects BUILD SRC    hisc.o, soundbox.o, CTile.o are the
                                     objects linked into the program
  gp2x_check.py failure BUILD [SRC]  the program's start-up failure path,
                                     run unprivileged under qemu
  gp2x_check.py launcher BUILD [SRC] the card's Quillmoor2X.gpe starts the
                                     program in its folder, from anywhere

Exit status 0 passed, 1 failed, 77 skipped (the reason is printed).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import arm_gate  # noqa: E402

CROSS = "arm-linux-gnueabi-"
SKIP = 77
NOBODY = 65534

# Delivered object -> the unit's source, relative to the source tree.
OBJECTS = {
    "hisc.o": "scores/hisc.cpp",
    "soundbox.o": "music/soundbox.cpp",
    "CTile.o": "game/world/CTile.cpp",
}


def run(*cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw).stdout


def fail(msg):
    print("FAILED: " + msg)
    sys.exit(1)


def check_static(build):
    prog = os.path.join(build, "run", "Quillmoor2X")
    desc = run("file", "-b", prog)
    for want in ("ELF 32-bit LSB executable", "ARM", "statically linked"):
        if want not in desc:
            fail(f"{prog}: '{want}' not in: {desc}")
    # The old ABI: EABI version 0 ("GNU EABI"), soft float.
    flags = re.search(r"^\s*Flags:\s*(.*)$", run(CROSS + "readelf", "-h", prog), re.M)
    if not flags or "GNU EABI" not in flags.group(1) or "software FP" not in flags.group(1):
        fail(f"{prog} is not built for the old ARM ABI: flags {flags and flags.group(1)}")
    if "dynamically linked" in desc:
        fail(f"{prog}: {desc}")
    if "There is no dynamic section" not in run(CROSS + "readelf", "-d", prog):
        fail(f"{prog} has a dynamic section")
    # Position-dependent (EXEC, not a static PIE), as the handheld's kernel
    # loads programs; nothing here hands ARM programs to qemu by itself, so
    # the handheld build cannot start here by mistake.
    if not re.search(r"^\s*Type:\s+EXEC\b", run(CROSS + "readelf", "-h", prog), re.M):
        fail(f"{prog} is not a position-dependent executable")
    headers = run(CROSS + "readelf", "-lW", prog)
    if re.search(r"^\s*(INTERP|DYNAMIC)\s", headers, re.M):
        fail(f"{prog} has an interpreter or a dynamic segment")
    attrs = run(CROSS + "readelf", "-A", prog)
    if "Tag_ABI_VFP_args" in attrs or re.search(r"Tag_FP_arch:", attrs):
        fail(f"{prog} uses hardware floating point:\n{attrs}")
    print(f"{prog}: {desc.strip()}")


def map_symbols(map_path):
    """{input object path: {symbol: address}} from a GNU ld map file."""
    syms = {}
    current = None
    pending = None
    in_map = False
    section = re.compile(r"^ (\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
    cont = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
    symbol = re.compile(r"^\s+0x([0-9a-f]+)\s+(?!0x)(\S.*)$")
    with open(map_path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("Linker script and memory map"):
                in_map = True
                continue
            if not in_map:
                continue
            m = section.match(line)
            if m:
                current, pending = m.group(4), None
                continue
            if pending:
                m = cont.match(line)
                pending = None
                if m:
                    current = m.group(3)
                    continue
            if re.match(r"^ \S+$", line):
                pending, current = line.strip(), None
                continue
            m = symbol.match(line)
            if m and current and "=" not in m.group(2) and "PROVIDE" not in m.group(2):
                syms.setdefault(current, {})[m.group(2).strip()] = int(m.group(1), 16)
                continue
            if line[:1] not in (" ", "") or line.startswith(" *"):
                current = None
    return syms


def nm(path, *opts):
    """[(address, type, name)] of the defined symbols, demangled."""
    out = []
    for line in run(CROSS + "nm", "-C", "--defined-only", *opts, path).splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3:
            out.append((int(parts[0], 16), parts[1], parts[2]))
    return out


def check_objects(build, src):
    run_dir = os.path.join(build, "run")
    mapped = map_symbols(os.path.join(build, "Quillmoor2X.map"))
    program = {}
    for addr, kind, name in nm(os.path.join(run_dir, "Quillmoor2X")):
        program.setdefault(name, []).append((addr, kind))
    checked = 0
    for obj, unit in OBJECTS.items():
        delivered = os.path.join(run_dir, obj)
        if not os.path.exists(os.path.join(src, unit)):
            print(f"{obj}: {unit} is not in this tree yet")
            continue
        if not os.path.exists(delivered):
            fail(f"{delivered} was not delivered")
        desc = run("file", "-b", delivered)
        if "relocatable" not in desc or "ARM" not in desc:
            fail(f"{delivered}: {desc}")
        name = os.path.basename(unit) + ".o"
        linked = [p for p in mapped if os.path.basename(p) == name]
        if len(linked) != 1:
            fail(f"the link map has {len(linked)} input objects named {name}: {linked}")
        linked_path = linked[0] if os.path.isabs(linked[0]) else \
            os.path.join(build, "game", linked[0])
        if not os.path.exists(linked_path):
            linked_path = os.path.join(build, linked[0])
        with open(delivered, "rb") as a, open(linked_path, "rb") as b:
            if a.read() != b.read():
                fail(f"{delivered} differs from {linked_path}, which was linked")
        # Every strong global of the object is the program's definition,
        # at the address the map gives it in that object's sections.
        strong = [(n, k) for _, k, n in nm(delivered, "-g") if k in "TDBR"]
        if not strong:
            fail(f"{delivered} defines no global symbol")
        in_map = mapped[linked[0]]
        for n, k in strong:
            if n not in in_map:
                fail(f"{obj}: {n} is not linked from {linked[0]}")
            defs = program.get(n, [])
            if (in_map[n], k) not in [(a, kk.upper()) for a, kk in defs]:
                fail(f"{obj}: the program's {n} is {defs}, not {k} at {in_map[n]:#x}")
        print(f"{obj}: {desc.strip()}; {len(strong)} global symbols, all linked from it")
        checked += 1
    checked += check_library_objects(build, src)
    if not checked:
        print("SKIPPED: none of the delivered units is in this tree yet")
        sys.exit(SKIP)


# The library's own Linux objects: (unit of ours that decides, linked?).
# The handheld's system driver and keyboard start-up take the place of the
# library's; its /dev/mem helpers are the ones the program uses.
LIBRARY_OBJECTS = {
    "lsystem.c.o": ("platform/gp2x/gp2x_lsystem.cpp", False),
    "lkeybd.c.o": ("platform/gp2x/gp2x_lkeybd.cpp", False),
    "lmemory.c.o": ("platform/gp2x/gp2x.cpp", True),
}


def check_library_objects(build, src):
    with open(os.path.join(build, "Quillmoor2X.map")) as f:
        loaded = set(re.findall(r"liballeg\.a\(([\w.]+\.o)\)", f.read()))
    checked = 0
    for obj, (unit, wanted) in LIBRARY_OBJECTS.items():
        if not os.path.exists(os.path.join(src, unit)):
            continue
        if (obj in loaded) != wanted:
            fail(f"the library's {obj} is {'not ' if wanted else ''}linked into the program")
        print(f"liballeg.a({obj}): {'linked' if wanted else 'not linked'}")
        checked += 1
    return checked


def drop_privileges():
    """The command prefix that runs a program as nobody, without capabilities."""
    if os.geteuid() != 0:
        return []
    setpriv = shutil.which("setpriv")
    if not setpriv:
        fail("setpriv is missing: the program is never run with privileges")
    return [setpriv, f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
            "--inh-caps=-all", "--bounding-set=-all", "--no-new-privs"]


def check_failure(build):
    prog = os.path.join(build, "run", "Quillmoor2X")
    weak = [n for _, k, n in nm(prog) if n == "init_game()" and k in "Ww"]
    if weak:
        print("SKIPPED: the program's start-up is still the stand-in (init_game() is weak)")
        sys.exit(SKIP)
    qemu = shutil.which("qemu-arm-static")
    if not qemu:
        fail("qemu-arm-static is missing")
    prefix = drop_privileges()
    # The start-up opens /dev/mem: it must fail for the user it runs as.
    probe = subprocess.run(prefix + ["sh", "-c", ": <>/dev/mem"], capture_output=True)
    if probe.returncode == 0:
        fail("/dev/mem opens for the unprivileged user: not running the program")
    scratch = tempfile.mkdtemp(prefix="quillmoor2x-gp2x-")
    try:
        shutil.copy2(prog, scratch)
        if prefix:
            os.chown(scratch, NOBODY, NOBODY)
        os.chmod(scratch, 0o755)
        env = {"PATH": "/usr/bin:/bin", "HOME": scratch}
        # With the ARM gate on (QM_ARM_GATE names the table of 2.4 calls):
        # an ARMv4T core, every system call logged and checked.
        gate = os.environ.get("QM_ARM_GATE")
        log = os.path.join(scratch, "strace.log")
        emulator = arm_gate.qemu_command(log) if gate else [qemu]
        res = subprocess.run(prefix + emulator + ["./Quillmoor2X"], cwd=scratch, env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
        if gate:
            calls_ok, calls = arm_gate.strace_report(arm_gate.Table(gate), arm_gate.read_log(log),
                                                     "start-up")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if gate:
        if not calls_ok:
            fail(calls)
        print(calls)
    want = b"Quillmoor2X:\nFailed to init game."
    if res.stdout != want or res.returncode != 255:
        fail(f"exit status {res.returncode}, standard output {res.stdout!r}, "
             f"standard error {res.stderr!r}; wanted 255 and {want!r}")
    print("start-up failed as it should: exit status 255, " + repr(res.stdout))


def check_launcher(build):
    """The card's archive holds the launcher beside the program; started
    from any folder, by any path, it runs the program in the card's folder
    (here a stand-in that records where it ran)."""
    import tarfile
    archive = os.path.join(build, "quillmoor2x-gp2x.tar.gz")
    with tempfile.TemporaryDirectory() as tmp:
        with tarfile.open(archive) as t:
            names = t.getnames()
            for want in ("quillmoor2x/Quillmoor2X", "quillmoor2x/Quillmoor2X.gpe"):
                if want not in names:
                    fail(f"{archive} has no {want}: {names}")
            t.extractall(tmp)
        card = os.path.join(tmp, "card folder")  # a space, as a card's folder may have
        os.rename(os.path.join(tmp, "quillmoor2x"), card)
        launcher = os.path.join(card, "Quillmoor2X.gpe")
        if not os.access(launcher, os.X_OK):
            fail("Quillmoor2X.gpe is not executable")
        stand_in = os.path.join(card, "Quillmoor2X")
        with open(stand_in, "w") as f:
            f.write('#!/bin/sh\npwd > ran-in.txt\n')
        os.chmod(stand_in, 0o755)
        elsewhere = os.path.join(tmp, "elsewhere")
        os.mkdir(elsewhere)
        # (current folder, how the launcher is named)
        ways = [(elsewhere, launcher), ("/", launcher), (card, "./Quillmoor2X.gpe"),
                (tmp, os.path.join("card folder", "Quillmoor2X.gpe"))]
        for cwd, name in ways:
            record = os.path.join(card, "ran-in.txt")
            if os.path.exists(record):
                os.remove(record)
            res = subprocess.run([name], cwd=cwd, capture_output=True, text=True, timeout=60)
            if res.returncode != 0 or not os.path.exists(record):
                fail(f"{name} from {cwd}: status {res.returncode}, {res.stderr!r}, the program did not run")
            with open(record) as f:
                ran_in = f.read().strip()
            if os.path.realpath(ran_in) != os.path.realpath(card):
                fail(f"{name} from {cwd} ran the program in {ran_in}, not in the card's folder")
    print("Quillmoor2X.gpe runs the program in its own folder from anywhere")


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    what, build = argv[1], argv[2]
    if what == "static":
        check_static(build)
    elif what == "objects" and len(argv) == 4:
        check_objects(build, argv[3])
    elif what == "failure":
        check_failure(build)
    elif what == "launcher":
        check_launcher(build)
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
