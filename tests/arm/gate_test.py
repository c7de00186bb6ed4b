"""The ARM gates (tools/arm_gate.py) against small hand-written programs:
each kind of code or call that the handheld's ARMv4T and Linux 2.4 lack is
caught and named with its function, and what they have passes.

    python3 gate_test.py [unittest options]

Needs the ARM binutils (arm-linux-gnueabi-as, -ld, -objdump, -readelf);
the runs need qemu-arm-static. Exit status 77 when they are missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import arm_gate  # noqa: E402

CROSS = arm_gate.CROSS
SKIPPED = 77

# One function per case: (name, ARM or Thumb, code, the kinds it must be
# caught as; empty: it must pass). Assembled for ARMv7 with VFP, so that the
# assembler takes every instruction the gate must refuse.
CODE_CASES = [
    ("clz", "arm", "clz r0, r1", {"isa"}),
    ("blx_register", "arm", "blx r3", {"isa"}),
    ("blx_label", "arm", "blx case_clz", {"isa"}),
    ("ldrd", "arm", "ldrd r2, r3, [r0]", {"isa"}),
    ("strd", "arm", "strd r2, r3, [r0, #8]", {"isa"}),
    ("pld", "arm", "pld [r0]", {"isa"}),
    ("bkpt", "arm", "bkpt #1", {"isa"}),
    ("smlabb", "arm", "smlabb r0, r1, r2, r3", {"isa"}),
    ("smultb", "arm", "smultb r0, r1, r2", {"isa"}),
    ("smlalbt", "arm", "smlalbt r0, r1, r2, r3", {"isa"}),
    ("smlawb", "arm", "smlawb r0, r1, r2, r3", {"isa"}),
    ("smulwt", "arm", "smulwt r0, r1, r2", {"isa"}),
    ("qadd", "arm", "qadd r0, r1, r2", {"isa"}),
    ("qdsub", "arm", "qdsub r0, r1, r2", {"isa"}),
    ("ldrex", "arm", "ldrex r0, [r1]", {"isa"}),
    ("strex", "arm", "strex r0, r1, [r2]", {"isa"}),
    ("ldrexd", "arm", "ldrexd r0, r1, [r2]", {"isa"}),
    ("rev", "arm", "rev r0, r1", {"isa"}),
    ("uxtb", "arm", "uxtb r0, r1", {"isa"}),
    ("movw", "arm", "movw r0, #4660", {"isa"}),
    ("mls", "arm", "mls r0, r1, r2, r3", {"isa"}),
    ("dmb", "arm", "dmb ish", {"isa"}),
    ("nop_hint", "arm", "nop", {"isa"}),  # ARMv7: the hint encoding
    ("vfp", "arm", "vadd.f64 d0, d0, d1", {"isa"}),
    ("ldrsbt", "arm", "ldrsbt r0, [r1]", {"isa"}),
    ("tls_read", "arm", "mrc p15, 0, r0, c13, c0, 3", {"tls"}),
    ("cp15_barrier", "arm", "mcr p15, 0, r0, c7, c10, 5", {"coprocessor"}),
    ("swi_0", "arm", "swi 0", {"swi"}),
    ("swi_exit_group", "arm", "swi 0x9000f8", {"swi"}),
    ("swi_futex", "arm", "swi 0x9000f0", {"swi"}),
    ("swi_clock_gettime", "arm", "swi 0x900107", {"swi"}),
    ("swi_hole", "arm", "swi 0x900011", {"swi"}),  # 17 was break: ENOSYS
    ("swi_set_tls", "arm", "swi 0x9f0005", {"swi"}),
    ("swi_other", "arm", "swi 0x123456", {"swi"}),
    ("conditional_swi_0", "arm", "swieq 0", {"swi"}),
    ("helper_base", "arm", "mvn r0, #0xf000\n sub pc, r0, #31", {"helper"}),
    ("helper_literal", "arm", "ldr r1, =0xffff0fc0\n mov lr, pc\n bx r1\n .ltorg", {"helper"}),
    ("helper_dmb_literal", "arm", "ldr r1, =0xffff0fa0\n bx r1\n .ltorg", {"helper"}),
    ("thumb_blx", "thumb", "blx r0", {"thumb"}),
    ("thumb2", "thumb", "mov.w r0, #1", {"thumb"}),
    ("thumb_cbz", "thumb", "cbz r0, 1f\n adds r0, #1\n adds r0, #1\n1:", {"thumb"}),
    ("thumb_swi", "thumb", "svc 0", {"swi"}),
    ("thumb_nop_hint", "thumb", "nop", {"thumb"}),
    ("thumb_it", "thumb", "it eq\n moveq r0, r1", {"thumb"}),
    # What ARMv4T has, and the system calls that 2.4 has.
    ("long_multiplies", "arm", "umull r0, r1, r2, r3\n smull r0, r1, r2, r3\n"
     " umlal r0, r1, r2, r3\n smlal r0, r1, r2, r3\n smlalseq r0, r1, r2, r3\n"
     " mul r0, r1, r2\n mlas r0, r1, r2, r3", set()),
    ("halfwords_and_swaps", "arm", "ldrh r0, [r1]\n strh r0, [r1, #2]\n ldrsb r0, [r1]\n"
     " ldrsh r0, [r1]\n ldrbt r0, [r1]\n swp r0, r1, [r2]\n swpb r0, r1, [r2]", set()),
    ("interworking_and_stacks", "arm", "push {r4, lr}\n pop {r4, lr}\n stmdb sp!, {r0-r3}\n"
     " ldmia sp!, {r0-r3}\n ldmib r0, {r1, r2}\n bx lr\n bxne r3\n mov pc, lr\n"
     " bl case_clz\n bls case_clz\n blle case_clz", set()),
    ("data_processing", "arm", "movs r0, r1, lsl #2\n rsbs r0, r0, #0\n bic r0, r0, #255\n"
     " mvneq r0, #0\n mvn r0, #0xf00\n cmp r0, r1\n tst r0, #1\n adr r0, case_clz\n"
     " mrs r0, cpsr\n msr cpsr_c, r0\n mov r0, r1, rrx\n add pc, pc, r0, lsl #2\n mov r0, r0", set()),
    ("calls_of_2_4", "arm", "swi 0x900001\n swi 0x900004\n swi 0x9000c0\n swi 0x9000ae\n"
     " swi 0x900078\n swi 0x90009e\n swi 0x9f0002\n swine 0x900025", set()),
    ("thumb1", "thumb", "adds r0, r1, r2\n lsls r0, r1, #3\n ldr r0, [r1, #4]\n push {r4, lr}\n"
     " pop {r4, pc}\n bx lr\n bl case_clz\n beq 1f\n1: mov r8, r9\n mov r8, r8", set()),
]


def tools_missing():
    return [t for t in (CROSS + "as", CROSS + "ld", CROSS + "ar", CROSS + "objdump", CROSS + "readelf")
            if not shutil.which(t)]


def assemble(folder, name, source, *flags):
    src = os.path.join(folder, name + ".S")
    obj = os.path.join(folder, name + ".o")
    with open(src, "w") as f:
        f.write(source)
    subprocess.run([CROSS + "as", *flags, "-o", obj, src], check=True, capture_output=True, text=True)
    return obj


def link(folder, name, obj):
    out = os.path.join(folder, name)
    subprocess.run([CROSS + "ld", "-static", "-e", "_start", "-o", out, obj], check=True,
                   capture_output=True, text=True)
    return out


def gate(path, want_object=False):
    """(passed, what it printed) of the static gate on one file."""
    class Out:
        text = ""

        def write(self, s):
            self.text += s

    out = Out()
    passed = arm_gate.static_gate(arm_gate.Table(), path, want_object, out=out)
    return passed, out.text


class Folder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="arm-gate-test-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class Code(Folder):
    def test_each_case_is_caught_as_its_kind_in_its_function(self):
        parts = [".syntax unified\n.text\n"]
        for name, mode, code, _ in CODE_CASES:
            parts.append("\n.%s\n.balign 4, 0\n.type case_%s, %%function\ncase_%s:\n %s\n"
                         % (mode, name, name, code))
        parts.append("\n.arm\n.balign 4, 0\ncase_end:\n bx lr\n")  # no Thumb padding at the end
        obj = assemble(self.dir, "cases", "".join(parts), "-march=armv7-a", "-mfpu=vfpv3",
                       "-meabi=gnu")
        found = {}
        for o in arm_gate.check_code(arm_gate.Table(), obj):
            found.setdefault(o.function, set()).add(o.kind)
        for name, _, code, kinds in CODE_CASES:
            with self.subTest(case=name, code=code):
                self.assertEqual(found.get("case_" + name, set()), kinds)

    def test_an_armv4t_program_of_2_4_calls_passes_whole(self):
        # What the handheld's toolchain makes: EABI version 0, soft-float,
        # ARMv4T, a static executable; write(1, "ok\n", 3) and exit(0).
        obj = assemble(self.dir, "ok", OK_PROGRAM, "-march=armv4t", "-meabi=gnu", "-mfloat-abi=soft")
        passed, text = gate(obj, want_object=True)
        self.assertTrue(passed, text)
        passed, text = gate(link(self.dir, "ok", obj))
        self.assertTrue(passed, text)


OK_PROGRAM = """
.text
.global _start
_start:
    mov r0, #1
    adr r1, message
    mov r2, #3
    swi 0x900004
    mov r0, #0
    swi 0x900001
message: .ascii "ok\\n"
"""


class Headers(Folder):
    def test_wrong_headers_are_named(self):
        cases = [
            ("eabi5", ["-march=armv4t", "-meabi=5"], True, "EABI version 5"),
            ("hard_float", ["-march=armv4t", "-meabi=gnu", "-mfpu=vfp", "-mapcs-float"], True, "not soft-float"),
            ("armv5te", ["-march=armv5te", "-meabi=gnu"], True, "v5TE"),
            ("object_as_program", ["-march=armv4t", "-meabi=gnu"], False, "not a position-dependent"),
        ]
        for name, flags, want_object, why in cases:
            with self.subTest(case=name):
                obj = assemble(self.dir, name, OK_PROGRAM, *flags)
                passed, text = gate(obj, want_object)
                self.assertFalse(passed, text)
                self.assertIn(why, text)

    def test_an_archive_is_gated_member_by_member(self):
        ok = assemble(self.dir, "ok", OK_PROGRAM, "-march=armv4t", "-meabi=gnu")
        eabi5 = assemble(self.dir, "eabi5", OK_PROGRAM.replace("0x900001", "0"), "-march=armv4t", "-meabi=5")
        lib = os.path.join(self.dir, "libmixed.a")
        subprocess.run([CROSS + "ar", "rcs", lib, ok, eabi5], check=True, capture_output=True)
        passed, text = gate(lib)
        self.assertFalse(passed)
        self.assertIn("eabi5.o: ELF flags 0x5000000", text)
        self.assertNotIn("ok.o:", text)
        self.assertIn("<_start>: svc\t0x00000000", text)
        lib = os.path.join(self.dir, "libok.a")
        subprocess.run([CROSS + "ar", "rcs", lib, ok], check=True, capture_output=True)
        passed, text = gate(lib)
        self.assertTrue(passed, text)

    def test_not_arm(self):
        path = os.path.join(self.dir, "x86")
        shutil.copy(sys.executable if os.path.exists(sys.executable) else "/bin/sh", path)
        passed, text = gate(path)
        self.assertFalse(passed)
        self.assertRegex(text, "not ARM|not a 32-bit")


def qemu_missing():
    return shutil.which(arm_gate.QEMU) is None


class Runs(Folder):
    """Programs run under qemu as an ARMv4T core, their calls logged."""

    def run_program(self, source):
        obj = assemble(self.dir, "prog", source, "-march=armv4t", "-meabi=gnu")
        prog = link(self.dir, "prog", obj)
        log = os.path.join(self.dir, "strace.log")
        res = subprocess.run(arm_gate.qemu_command(log) + [prog], capture_output=True, timeout=60)
        with open(log, encoding="latin-1") as f:
            return res, f.read()

    def test_calls_of_the_run_against_the_table(self):
        if qemu_missing():
            self.skipTest("qemu-arm-static is missing")
        table = arm_gate.Table()
        res, log = self.run_program(OK_PROGRAM)
        self.assertEqual((res.returncode, res.stdout), (0, b"ok\n"))
        passed, message = arm_gate.strace_report(table, log, "ok")
        self.assertTrue(passed, message)
        self.assertIn("write", message)
        # The same, ended by exit_group (248), which 2.4 has not got.
        res, log = self.run_program(OK_PROGRAM.replace("swi 0x900001", "swi 0x9000f8"))
        self.assertEqual(res.returncode, 0)
        passed, message = arm_gate.strace_report(table, log, "exit_group")
        self.assertFalse(passed, message)
        self.assertIn("exit_group (248) x1", message)

    def test_the_emulated_core_has_no_armv5_instructions(self):
        # The dynamic gate relies on qemu's ti925t refusing them.
        if qemu_missing():
            self.skipTest("qemu-arm-static is missing")
        for code in ("clz r0, r1", "blx r3", "ldrd r2, r3, [sp]", "mrc p15, 0, r0, c13, c0, 3"):
            with self.subTest(code=code):
                src = ".syntax unified\n.arch armv6k\n.text\n.global _start\n_start:\n %s\n" \
                      " mov r0, #0\n swi 0x900001\n" % code
                obj = assemble(self.dir, "prog", src, "-meabi=gnu")
                prog = link(self.dir, "prog", obj)
                log = os.path.join(self.dir, "strace.log")
                res = subprocess.run(arm_gate.qemu_command(log) + [prog], capture_output=True,
                                     timeout=60)
                self.assertEqual(res.returncode, -4, res.stderr)  # SIGILL
                passed, message = arm_gate.strace_report(arm_gate.Table(), arm_gate.read_log(log), code)
                self.assertFalse(passed)
                self.assertIn("SIGILL at 0x", message)


class EndToEndRuns(Folder):
    """The e2e helper with the gate on: a run of an ARM program is logged,
    checked and cut down to its counts, or fails on a call 2.4 lacks."""

    def test_runs_checked(self):
        if qemu_missing():
            self.skipTest("qemu-arm-static is missing")
        sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
        import qmrun
        os.environ["QM_RUNS"] = self.dir
        qmrun.GATE_TABLE = arm_gate.TABLE
        for name, source, fails in (("ok", OK_PROGRAM, False),
                                    ("exit_group", OK_PROGRAM.replace("swi 0x900001", "swi 0x9000f8"), True)):
            with self.subTest(program=name):
                obj = assemble(self.dir, name, source, "-march=armv4t", "-meabi=gnu")
                qmrun.BINARY = link(self.dir, name, obj)
                run = qmrun.RunFolder("run_" + name)
                if fails:
                    with self.assertRaisesRegex(qmrun.CallsFailure, r"exit_group \(248\) x1"):
                        run.run("")
                    continue
                outcome = run.run("")
                self.assertEqual((outcome.status, outcome.stdout), (0, "ok\n"))
                self.assertEqual(dict(outcome.calls), {"write": 1, "exit": 1})
                with open(os.path.join(self.dir, "strace", "run_ok-1.log")) as f:
                    self.assertEqual(f.read(), arm_gate.summary(outcome.calls))


class StraceLogs(unittest.TestCase):
    def test_mixed_and_broken_lines(self):
        # The program's own standard error mixed in, threads' lines broken
        # into each other, calls qemu has no name for.
        log = ("4242 brk(NULL) = 0x00010000\n"
               "Quillmoor2X: some text of the program's own (not a call) 1 open(\n"
               "4242 rt_sigprocmask(SIG_BLOCK,0x4000,0x0,8)4242 write(2,0x1234,5) = 5\n"
               " = 0\n"
               "4242 Unknown syscall 7\n"
               "4242 --- SIGALRM {si_signo=SIGALRM, si_code=SI_KERNEL} ---\n"
               "4242 clone(CLONE_VM|CLONE_FS,child_stack=0x1,parent_tidptr=0x0) = 4243\n"
               "4242 exit(0)\n")
        calls = arm_gate.strace_calls(log)
        self.assertEqual(dict(calls), {"brk": 1, "rt_sigprocmask": 1, "write": 1, "#7": 1,
                                       "clone": 1, "exit": 1})
        self.assertEqual(arm_gate.strace_offenders(arm_gate.Table(), calls), [])
        bad = log + "4242 Unknown syscall 398\n4242 futex(0x1,FUTEX_WAIT,0,NULL) = 0\n"
        names = [n for n, _, _ in arm_gate.strace_offenders(arm_gate.Table(), arm_gate.strace_calls(bad))]
        self.assertEqual(sorted(names), sorted(["futex", arm_gate.modern_names().get(398, "#398")]))

    def test_a_summary_reads_back_as_its_calls(self):
        calls = arm_gate.strace_calls("4242 brk(NULL) = 0\n4242 write(1,0x1,2) = 2\n4242 write(1,0x1,2) = 2\n")
        self.assertEqual(arm_gate.strace_calls(arm_gate.summary(calls)), calls)

    def test_an_empty_log_is_no_pass(self):
        self.assertFalse(arm_gate.strace_report(arm_gate.Table(), "", "nothing")[0])


class TheTable(unittest.TestCase):
    def test_numbers_and_names_agree_with_the_modern_header(self):
        table = arm_gate.Table()
        modern = arm_gate.modern_names()
        if not modern:
            self.skipTest(arm_gate.MODERN_HEADER + " is missing")
        by_name = {v: k for k, v in modern.items()}
        for nr, name in table.calls.items():
            if name in by_name:
                self.assertEqual(by_name[name], nr, name)
        # Calls of later kernels that the handheld's C library must not make.
        for name in ("futex", "exit_group", "set_tid_address", "clock_gettime", "gettid", "tgkill",
                     "set_robust_list", "openat", "restart_syscall", "sched_setaffinity"):
            self.assertNotIn(name, table.numbers)
        self.assertNotIn(0x9F0005, table.private)  # set_tls
        self.assertIn(0x9F0002, table.private)  # cacheflush


if __name__ == "__main__":
    missing = tools_missing()
    if missing:
        print("skipped: missing " + " ".join(missing))
        sys.exit(SKIPPED)
    unittest.main()
