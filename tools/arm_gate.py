#!/usr/bin/env python3
"""Gates for ARM programs meant for the handheld's own system: an ARM920T
(ARMv4T, no floating-point unit) running Linux 2.4.25 with the old ARM ABI.

  arm_gate.py static [--object] FILE...     the code and ELF headers of
                                            programs, objects (--object or
                                            .o) and archives of objects
  arm_gate.py strace LOG...                 qemu -strace logs of runs
  arm_gate.py run [--log LOG] -- PROG ARGS  runs PROG under qemu as an ARMv4T
                                            core and checks its system calls

--table FILE (before the command) names the table of system calls
(default: linux24_arm_calls.txt beside this script). --all lists every
offender instead of the first few of each kind.

The static gate disassembles each file (objdump -d) and fails on any
instruction outside ARMv4T, any coprocessor access (the TLS register read
`mrc p15, 0, rX, c13, c0, 3` among them), `swi 0` (the EABI way), a `swi`
whose call is not in the table, and any use of the kernel's user helpers at
0xffff0f00-0xffff0fff; and on ELF headers that are not ARM, EABI version 0,
soft-float (and, for a program, statically linked). The dynamic gate maps
the calls in qemu's -strace output to the table and fails on any other.

Exit status 0 passed, 1 failed, 2 usage or a tool missing.
"""
import collections
import os
import re
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "linux24_arm_calls.txt")
CROSS = os.environ.get("QM_ARM_CROSS", "arm-linux-gnueabi-")
QEMU = os.environ.get("QM_QEMU_ARM", "qemu-arm-static")
# qemu's model of the ARM925T: an ARMv4T core without the v5 instructions
# (QM_QEMU_CPU picks another, to see the calls of a program built for one).
QEMU_CPU = os.environ.get("QM_QEMU_CPU", "ti925t")
# The modern header: the numbers of calls that are not in the table.
MODERN_HEADER = "/usr/arm-linux-gnueabi/include/asm/unistd-oabi.h"

OABI_BASE = 0x900000
PRIVATE_BASE = 0x9F0000
HELPERS = range(0xFFFF0F00, 0xFFFF1000)
HELPER_NAMES = {0xFFFF0FA0: "__kernel_dmb", 0xFFFF0FC0: "__kernel_cmpxchg",
                0xFFFF0FE0: "__kernel_get_tls", 0xFFFF0F60: "__kernel_cmpxchg64",
                0xFFFF0FFC: "__kernel_helper_version"}


# --- the table ---------------------------------------------------------------

class Table:
    """The 2.4 calls: ordinary ones by number and name, private ones by
    their whole swi immediate."""

    def __init__(self, path=TABLE):
        self.path = path
        self.calls = {}
        self.private = {}
        with open(path) as f:
            for n, line in enumerate(f, 1):
                words = line.split("#", 1)[0].split()
                if not words:
                    continue
                if len(words) != 2:
                    raise ValueError("%s:%d: not NUMBER NAME: %r" % (path, n, line))
                number = int(words[0], 0)
                target = self.private if words[0].lower().startswith("0x") else self.calls
                if number in target:
                    raise ValueError("%s:%d: %d listed twice" % (path, n, number))
                target[number] = words[1]
        self.numbers = {name: nr for nr, name in self.calls.items()}

    def swi(self, imm):
        """None when `swi #imm` is a call of the table, else why not."""
        if imm == 0:
            return "swi 0: an EABI system call (number in r7)"
        if imm in self.private:
            return None
        if PRIVATE_BASE <= imm < PRIVATE_BASE + 0x10000:
            return "ARM private call %#x is not in 2.4" % imm
        if OABI_BASE <= imm < PRIVATE_BASE:
            nr = imm - OABI_BASE
            if nr in self.calls:
                return None
            name = modern_names().get(nr)
            return "call %d%s is not in 2.4" % (nr, " (%s)" % name if name else "")
        return "swi %#x is not an OABI system call" % imm


_modern = None


def modern_names():
    """{number: name} of today's ARM calls, for messages; {} without the header."""
    global _modern
    if _modern is None:
        _modern = {}
        try:
            with open(MODERN_HEADER) as f:
                for name, nr in re.findall(r"#define __NR_(\w+)\s+\(__NR_SYSCALL_BASE\s*\+\s*(\d+)\)",
                                           f.read()):
                    _modern[int(nr)] = name
        except OSError:
            pass
    return _modern


# --- ELF headers -------------------------------------------------------------

EM_ARM = 40
ET_REL, ET_EXEC, ET_DYN = 1, 2, 3
PT_DYNAMIC, PT_INTERP = 2, 3
EF_ARM_APCS_26 = 0x08
EF_ARM_APCS_FLOAT = 0x10
EF_ARM_SOFT_FLOAT = 0x200
EF_ARM_MAVERICK_FLOAT = 0x800


def elf_problems(path, data, want_object):
    """What is wrong with the ELF header of a file meant for the handheld."""
    if data[:4] != b"\x7fELF":
        return ["not an ELF file"]
    if data[4] != 1 or data[5] != 1:
        return ["not a 32-bit little-endian ELF file"]
    e_type, e_machine = struct.unpack_from("<HH", data, 16)
    e_phoff, _, e_flags = struct.unpack_from("<III", data, 28)
    e_phentsize, e_phnum = struct.unpack_from("<HH", data, 42)
    out = []
    if e_machine != EM_ARM:
        out.append("machine %d, not ARM" % e_machine)
    if want_object and e_type != ET_REL:
        out.append("type %d, not a relocatable object" % e_type)
    if not want_object:
        if e_type != ET_EXEC:
            out.append("type %d, not a position-dependent executable" % e_type)
        for i in range(e_phnum):
            (p_type,) = struct.unpack_from("<I", data, e_phoff + i * e_phentsize)
            if p_type in (PT_INTERP, PT_DYNAMIC):
                out.append("not statically linked (it has an %s segment)"
                           % ("INTERP" if p_type == PT_INTERP else "DYNAMIC"))
                break
    if e_flags >> 24:
        out.append("ELF flags %#x: EABI version %d, not 0 (the old ABI)" % (e_flags, e_flags >> 24))
    else:
        if not e_flags & EF_ARM_SOFT_FLOAT:
            out.append("ELF flags %#x: not soft-float" % e_flags)
        if e_flags & (EF_ARM_APCS_FLOAT | EF_ARM_MAVERICK_FLOAT):
            out.append("ELF flags %#x: floating-point registers in calls" % e_flags)
        if e_flags & EF_ARM_APCS_26:
            out.append("ELF flags %#x: 26-bit APCS" % e_flags)
    return out


def attribute_problems(path):
    """The build attributes, where the file has them: ARMv4T, no FPU."""
    res = subprocess.run([CROSS + "readelf", "-A", path], capture_output=True, text=True)
    out = []
    arch = re.search(r"Tag_CPU_arch:\s*(\S+)", res.stdout)
    if arch and arch.group(1) not in ("v4", "v4T", "Pre-v4"):
        out.append("built for %s (Tag_CPU_arch), not ARMv4T" % arch.group(1))
    for tag in ("Tag_FP_arch", "Tag_ABI_VFP_args", "Tag_Advanced_SIMD_arch"):
        m = re.search(tag + r":\s*(.+)", res.stdout)
        if m:
            out.append("%s: %s" % (tag, m.group(1).strip()))
    return out


# --- the instructions --------------------------------------------------------

COND = r"(?:eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?"
ARMV4T = re.compile(
    r"^(?:"
    r"(?:and|eor|sub|rsb|add|adc|sbc|rsc|orr|bic|mov|mvn|lsl|lsr|asr|ror|rrx)(?:s?%(c)s|%(c)ss)"
    r"|(?:tst|teq|cmp|cmn)p?%(c)s"
    r"|(?:mul|mla|umull|umlal|smull|smlal)(?:s?%(c)s|%(c)ss)"
    r"|(?:ldr|str)(?:b|h|sb|sh|t|bt)?%(c)s|(?:ldr|str)%(c)s(?:b|h|sb|sh|t|bt)"
    r"|(?:ldm|stm)(?:ia|ib|da|db|fd|fa|ed|ea)?%(c)s|(?:ldm|stm)%(c)s(?:ia|ib|da|db|fd|fa|ed|ea)"
    r"|(?:push|pop|adr|mrs|msr|swi|svc)%(c)s"
    r"|swpb?%(c)s|swp%(c)sb"
    r"|(?:b|bl|bx)%(c)s"
    r"|udf"
    r")$" % {"c": COND})
THUMB1 = re.compile(
    r"^(?:(?:adc|add|and|asr|bic|eor|lsl|lsr|mov|mvn|neg|orr|ror|sbc|sub|rsb|mul)s?"
    r"|cmn|cmp|tst|b%(c)s|bl|bx|ldmia?|stmia?|ldr|ldrb|ldrh|ldrsb|ldrsh|str|strb|strh"
    r"|push|pop|adr|udf)(?:\.n)?$" % {"c": COND})
COPROCESSOR = re.compile(r"^(?:cdp|ldc|stc|mcr|mrc|mcrr|mrrc)")
TLS_READ = re.compile(r"^p?15,\s*#?0,\s*\w+,\s*c?r?13,\s*c?r?0,\s*(?:\{3\}|#?3)$")

# Kinds of offenders, in the order they are reported.
KINDS = collections.OrderedDict([
    ("tls", "reads of the TLS register (ARMv6K and later; 2.4 has no TLS)"),
    ("helper", "uses of the kernel's user helpers at 0xffff0fxx (2.4 has none)"),
    ("swi", "system calls that the old ABI of Linux 2.4 does not have"),
    ("isa", "instructions the ARMv4T does not have"),
    ("coprocessor", "coprocessor instructions (the ARM920T has no coprocessor for user code)"),
    ("thumb", "Thumb instructions outside Thumb-1"),
])


def family(mnemonic):
    """A name for the kind of instruction, for the summary."""
    m = mnemonic
    for prefix, name in (("clz", "clz"), ("blx", "blx"), ("ldrd", "ldrd"), ("strd", "strd"),
                         ("pld", "pld"), ("bkpt", "bkpt"), ("ldrex", "ldrex"), ("strex", "strex"),
                         ("clrex", "clrex"), ("qadd", "qadd"), ("qsub", "qsub"), ("qdadd", "qdadd"),
                         ("qdsub", "qdsub"), ("smlal", "smlal<x><y>"),
                         ("smla", "smla<x><y>"), ("smul", "smul<x><y>"), ("dmb", "dmb"), ("dsb", "dsb"),
                         ("isb", "isb"), ("v", "VFP/NEON"), ("nop", "nop (hint)")):
        if m.startswith(prefix):
            if prefix == "smla" and m.startswith("smlaw"):
                return "smlaw<y>"
            if prefix == "smul" and m.startswith("smulw"):
                return "smulw<y>"
            return name
    return m


SYMBOL = re.compile(r"^([0-9a-f]+) <(.+)>:$")
BRANCH_TARGET = re.compile(r"^([0-9a-f]+)(?:\s|$)")
IMMEDIATE = re.compile(r"#(-?(?:0x[0-9a-f]+|\d+))")


def strip_comment(operands):
    for mark in (";", "@"):
        at = operands.find(mark)
        if at >= 0:
            operands, comment = operands[:at], operands[at + 1:]
            return operands.strip(), comment.strip()
    return operands.strip(), ""


class Offender:
    __slots__ = ("kind", "address", "function", "text", "why")

    def __init__(self, kind, address, function, text, why):
        self.kind, self.address, self.function, self.text, self.why = kind, address, function, text, why


def check_instruction(table, raw, mnemonic, operands):
    """[(kind, why)] for one disassembled line."""
    out = []
    words = raw.split()
    thumb = len(words[0]) == 4
    m = mnemonic.strip().lower()
    ops, comment = strip_comment(operands)
    if m in (".word", ".inst", ".inst.w"):
        try:
            value = int(ops.split(",")[0], 0)
        except ValueError:
            return out
        if value in HELPERS:
            out.append(("helper", "literal %#x (%s)" % (value, HELPER_NAMES.get(value, "a kernel helper"))))
        return out
    if m.startswith(".") or not m:
        if "UNDEFINED" in operands:
            out.append(("isa", "undefined encoding"))
        return out
    if not thumb:
        value = int(words[0], 16)
        if value in HELPERS:
            out.append(("helper", "word %#x (%s)" % (value, HELPER_NAMES.get(value, "a kernel helper"))))
    if COPROCESSOR.match(m):
        if m.startswith("mrc") and TLS_READ.match(ops):
            out.append(("tls", "TLS register read"))
        else:
            out.append(("coprocessor", m))
        return out
    if thumb:
        if len(words) == 2:
            if not (m == "bl" or re.match(r"^bl%s$" % COND, m)):
                out.append(("thumb", "32-bit Thumb-2 instruction %s" % m))
        elif m in ("svc", "swi"):
            out.append(("swi", "a system call from Thumb code"))
        elif m.startswith("nop"):
            if words[0] != "46c0":  # mov r8, r8; bf00 is the ARMv6T2 hint
                out.append(("thumb", "nop (ARMv6T2 hint)"))
        elif not THUMB1.match(m):
            out.append(("thumb", m))
        return out
    if m == "nop" or m.startswith("nop"):
        # mov r0, r0 is printed as nop; the ARMv6K hint is another encoding.
        if int(words[0], 16) & 0x0FFFFFFF != 0x01A00000:
            out.append(("isa", "nop (ARMv6K hint)"))
        return out
    if not ARMV4T.match(m):
        out.append(("isa", family(m)))
        return out
    if m.startswith(("svc", "swi")):
        imm = IMMEDIATE.search(ops)
        try:
            value = int(imm.group(1), 0) if imm else int(ops.split()[0], 0)
        except (ValueError, IndexError):
            value = int(words[0], 16) & 0xFFFFFF
        why = table.swi(value)
        if why:
            out.append(("swi", why))
        return out
    if m.startswith("mvn"):
        imm = IMMEDIATE.search(ops)
        if imm and int(imm.group(1), 0) & 0xFFFFFFFF == 0xF000:
            out.append(("helper", "builds 0xffff0fff, the kernel helpers' base"))
    elif re.match(r"^(?:b|bl)%s$" % COND, m):
        t = BRANCH_TARGET.match(ops)
        if t and int(t.group(1), 16) in HELPERS:
            out.append(("helper", "branch to %s" % t.group(1)))
    if re.search(r"0xffff0f[0-9a-f]{2}\b", comment):
        out.append(("helper", "address in " + comment))
    return out


def disassemble(path):
    """Iterates over (function, address, raw, mnemonic, operands, line)."""
    with subprocess.Popen([CROSS + "objdump", "-d", path], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, bufsize=1 << 20) as p:
        function = "?"
        for line in p.stdout:
            if line[:1] != " ":
                s = SYMBOL.match(line.rstrip("\n"))
                if s:
                    function = s.group(2)
                continue
            parts = line.rstrip("\n").split("\t", 3)
            if len(parts) < 3:
                continue
            yield (function, parts[0], parts[1].strip(), parts[2].strip(),
                   parts[3] if len(parts) == 4 else "", line)
        err = p.stderr.read()
    if p.returncode != 0:
        raise RuntimeError("objdump failed on %s: %s" % (path, err.strip()))


def plain(raw, mnemonic):
    """Whether an instruction needs no look past its mnemonic (unless its
    line mentions a helper address): ARMv4T or Thumb-1, and not one whose
    operands matter (system calls, the helpers' base, branches, nops)."""
    m = mnemonic.lower()
    if m.startswith((".", "svc", "swi", "mvn", "b", "nop")) or COPROCESSOR.match(m):
        return False
    if len(raw) == 8:
        return bool(ARMV4T.match(m))
    return len(raw) == 4 and bool(THUMB1.match(m))


def check_code(table, path):
    offenders = []
    verdicts = {}
    for function, address, raw, mnemonic, operands, line in disassemble(path):
        key = (raw.find(" "), len(raw), mnemonic)
        ok = verdicts.get(key)
        if ok is None:
            ok = verdicts[key] = plain(raw, mnemonic)
        if ok and "ffff0f" not in line:
            continue
        for kind, why in check_instruction(table, raw, mnemonic, operands):
            offenders.append(Offender(kind, int(address.strip().rstrip(":"), 16), function,
                                      ("%s\t%s" % (mnemonic, operands)).strip(), why))
    return offenders


def archive_members(path):
    """[(name, first bytes)] of the members of an ar archive that are not
    its symbol tables."""
    out = []
    with open(path, "rb") as f:
        data = f.read()
    pos, names = 8, b""
    while pos + 60 <= len(data):
        name, size = data[pos:pos + 16].rstrip(), int(data[pos + 48:pos + 58])
        body = data[pos + 60:pos + 60 + size]
        if name == b"//":
            names = body
        elif name not in (b"/", b"/SYM64/"):
            if name.startswith(b"/") and names:
                at = int(name[1:])
                name = names[at:names.index(b"/\n", at)]
            out.append((name.rstrip(b"/").decode("latin-1"), body[:1 << 16]))
        pos += 60 + size + (size & 1)
    return out


def static_gate(table, path, want_object, show_all=False, out=sys.stdout):
    """Prints what is wrong with one file (a program, an object or an
    archive of objects); True when nothing is."""
    with open(path, "rb") as f:
        data = f.read(1 << 16)
    if data[:8] == b"!<arch>\n":
        header = ["%s: %s" % (name, p) for name, head in archive_members(path)
                  for p in elf_problems(name, head, True)]
        arm = True
    else:
        header = elf_problems(path, data, want_object)
        arm = data[:4] == b"\x7fELF" and struct.unpack_from("<H", data, 18)[0] == EM_ARM
    if arm:
        header += attribute_problems(path)
    offenders = check_code(table, path) if arm else []
    if not header and not offenders:
        print("%s: passed (ARM, EABI version 0, soft-float%s; ARMv4T code, 2.4 calls only)"
              % (path, "" if want_object else ", static"), file=out)
        return True
    print("FAILED %s:" % path, file=out)
    for h in header:
        print("  " + h, file=out)
    by_kind = collections.OrderedDict((k, []) for k in KINDS)
    for o in offenders:
        by_kind[o.kind].append(o)
    for kind, items in by_kind.items():
        if not items:
            continue
        print("  %d %s:" % (len(items), KINDS[kind]), file=out)
        whys = collections.Counter(o.why for o in items)
        print("    " + ", ".join("%s: %d" % (w, n) for w, n in whys.most_common()), file=out)
        functions = collections.Counter(o.function for o in items)
        print("    in %d functions: %s" % (len(functions), ", ".join(
            "%s (%d)" % (f, n) for f, n in functions.most_common(None if show_all else 12))
            + ("" if show_all or len(functions) <= 12 else ", ...")), file=out)
        for o in items if show_all else items[:8]:
            print("    %8x <%s>: %s  [%s]" % (o.address, o.function, o.text, o.why), file=out)
        if not show_all and len(items) > 8:
            print("    ... %d more (--all lists them)" % (len(items) - 8), file=out)
    return False


# --- the system calls of a run -----------------------------------------------

STRACE_START = re.compile(r"^(\d+) [A-Za-z_]", re.M)
UNKNOWN = "Unknown syscall "


SUMMARY = "# system calls, by name and count\n"


def summary(calls):
    """The text of a summary of calls, which strace_calls reads back."""
    return SUMMARY + "".join("%s %d\n" % (n, c) for n, c in sorted(calls.items()))


def strace_calls(text):
    """Counter of the calls in qemu -strace output, by name ('#N' where qemu
    knows no name). Lines of the program's own output may be mixed in, and
    threads' lines may break into each other: a call is 'PID name(' for a
    PID that starts lines of the log, wherever it stands. A summary (see
    summary()) gives its counts."""
    if text.startswith(SUMMARY):
        return collections.Counter({n: int(c) for n, c in
                                    (line.split() for line in text.splitlines()[1:] if line)})
    pids = set(STRACE_START.findall(text))
    calls = collections.Counter()
    if not pids:
        return calls
    pid = "|".join(sorted(pids))
    for m in re.finditer(r"(?<![\w\"])(?:%s) (?:([A-Za-z_]\w*)\(|%s(\d+))" % (pid, UNKNOWN), text):
        calls[m.group(1) or "#" + m.group(2)] += 1
    return calls


def strace_offenders(table, calls):
    """[(name, number or None, count)] of the calls that are not in the table."""
    out = []
    modern = {v: k for k, v in modern_names().items()}
    for name, count in sorted(calls.items()):
        if name.startswith("#"):
            nr = int(name[1:])
            if nr in table.calls or OABI_BASE + nr in table.private or nr in table.private:
                continue
            out.append((modern_names().get(nr, name), nr, count))
        elif name not in table.numbers:
            out.append((name, modern.get(name), count))
    return out


def read_log(path):
    """The text of a strace log; empty when the run left none."""
    try:
        with open(path, encoding="latin-1") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def strace_report(table, text, what):
    """(passed, message) for the -strace output of one run."""
    calls = strace_calls(text)
    sigill = re.search(r"--- SIGILL \{.*?si_addr=(0x[0-9a-f]+)", text)
    if sigill:
        return False, "%s: SIGILL at %s (an instruction the ARMv4T does not have), after %d calls" % (
            what, sigill.group(1), sum(calls.values()))
    if not calls:
        return False, "%s: no system calls in the strace log" % what
    bad = strace_offenders(table, calls)
    if bad:
        return False, "%s: system calls that Linux 2.4 for ARM does not have: %s" % (
            what, ", ".join("%s%s x%d" % (n, "" if nr is None else " (%d)" % nr, c) for n, nr, c in bad))
    return True, "%s: %d system calls, all in the 2.4 table: %s" % (
        what, sum(calls.values()), " ".join(sorted(calls)))


def is_arm(path):
    """Whether the file is a 32-bit ARM ELF file."""
    try:
        with open(path, "rb") as f:
            head = f.read(20)
    except OSError:
        return False
    return len(head) == 20 and head[:5] == b"\x7fELF\x01" and struct.unpack_from("<H", head, 18)[0] == EM_ARM


def qemu_command(log_path, ld_prefix=None):
    """The command prefix that runs an ARM program on an ARMv4T core with
    every system call logged into log_path."""
    cmd = [QEMU, "-cpu", QEMU_CPU, "-d", "strace", "-D", log_path]
    if ld_prefix:
        cmd += ["-L", ld_prefix]
    return cmd


# --- the command line --------------------------------------------------------

def main(argv):
    args = argv[1:]
    table_path, show_all = TABLE, False
    while args and args[0].startswith("--"):
        if args[0] == "--table" and len(args) > 1:
            table_path, args = args[1], args[2:]
        elif args[0] == "--all":
            show_all, args = True, args[1:]
        else:
            break
    if not args:
        print(__doc__)
        return 2
    table = Table(table_path)
    what, args = args[0], args[1:]
    if what == "static":
        want_object = False
        if args[:1] == ["--object"]:
            want_object, args = True, args[1:]
        if not args:
            print(__doc__)
            return 2
        ok = True
        for path in args:
            ok = static_gate(table, path, want_object or path.endswith((".o", ".a")), show_all) and ok
        return 0 if ok else 1
    if what == "strace" and args:
        ok = True
        union = collections.Counter()
        for path in args:
            text = read_log(path)
            passed, message = strace_report(table, text, path)
            print(("" if passed else "FAILED ") + message)
            union.update(strace_calls(text))
            ok = ok and passed
        if len(args) > 1:
            print("all %d logs: %s" % (len(args), " ".join(
                "%s x%d" % (n, c) for n, c in sorted(union.items()))))
        return 0 if ok else 1
    if what == "run":
        log = None
        if args[:1] == ["--log"] and len(args) > 1:
            log, args = args[1], args[2:]
        if args[:1] == ["--"]:
            args = args[1:]
        if not args:
            print(__doc__)
            return 2
        tmp = None
        if log is None:
            fd, log = tempfile.mkstemp(prefix="arm-gate-", suffix=".strace")
            os.close(fd)
            tmp = log
        try:
            status = subprocess.run(qemu_command(log, os.environ.get("QEMU_LD_PREFIX")) + args).returncode
            passed, message = strace_report(table, read_log(log), args[0])
        finally:
            if tmp:
                os.remove(tmp)
        print(("" if passed else "FAILED ") + message, file=sys.stderr)
        if not passed:
            return 1
        return status
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
