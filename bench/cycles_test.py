#!/usr/bin/env python3
"""Runs the counting plugin on cycles_probe (bench/cycles_probe.S) under
qemu-arm and checks each region's instructions and estimated cycles against
the figures worked out by hand below.

usage: cycles_test.py PLUGIN PROBE

The model's costs, in cycles: 1 an instruction; +2 a change of the PC; +1
each LDM/STM register after the first; +1 a load whose result the next
instruction reads; +2 a multiply; a line fill P, after the write buffer has
drained; an 8-word entry of the write buffer drains in U + 7 * (P - U) / 7
= P. The three timings: P/U = 20/8, 40/16, 60/24.

A region runs from the instruction after "bl bench_mark_in" up to and with
"bl bench_mark_out" (so its +2 counts).
"""
import os
import shutil
import subprocess
import sys
import tempfile

P = (20, 40, 60)


def each(f):
    return tuple(f(p) for p in P)


# multiplies: 8 MUL + 4 MLA + 1 UMULL + ldr, add, ldr, add + bl = 18
# instructions; 13 multiplies * 2 = 26; the first ldr's result is read by
# the next add: +1; the bl: +2. Warm: 18 + 26 + 1 + 2 = 47.
# Cold: its code spans the case's lines 0, 32 and 64 and line 0 was filled
# by the two instructions before the mark: 2 I-fills; SCRATCH: 1 D-fill.
MUL_WARM = 47

# walk of n lines, each line once: 3n + 1 instructions; n - 1 taken
# branches and the bl, 2n cycles; no load-use (subs reads r1, not r3);
# 5n + 1 cycles, + P for each line missed. Its code sits in the case's
# first line, filled before the mark.
def walk(n, misses):
    return 3 * n + 1, each(lambda p: 5 * n + 1 + misses * p)


# copy: 8 pairs of 8-register LDM/STM + bl = 17 instructions. The source (A)
# is in the D-cache, the destination uncached: each STM is one 8-word entry
# of the write buffer, which drains in P cycles, and holds two such entries
# (16 words). Pair j's LDM starts at s_j, its STM's first word at
# f_j = s_j + 8, each taking 8 cycles (1 + 7 registers); without waits
# s_j = 16j. With the buffer never empty after the first entry, entry j has
# drained at D_j = 8 + (j + 1)P. The STM of pair j waits when entries j-2
# and j-1 are both still there: D_{j-2} > f_j, i.e. (j - 1)P > 16j; at
# P = 20 first at j = 6 (D_4 = 108 > 104), at P = 40 and 60 at j = 2. From
# then on f_j = D_{j-2} = 8 + (j - 1)P, so the last, f_7 = 8 + 6P, and the
# region ends 8 + 3 cycles later (the STM, the bl): 19 + 6P.
# Cold: the code spans lines 0, 32, 64: 2 I-fills, made when the block
# starts, before any store: + 2P.
COPY_WARM = each(lambda p: 19 + 6 * p)

# stores: 8 STR + bl = 9 instructions. Each STR is a 1-word entry that
# drains in U; the buffer holds 4 entries. Without waits STR k runs at
# t_k = k; entry k has drained at D_k = (k + 1)U. STR 4 finds 4 entries
# (D_0 = U > 4) and waits for D_0; from then on t_k = D_{k-4} = (k - 3)U,
# so t_7 = 4U and the region ends 1 + 3 cycles later: 4U + 4.
# Cold: its code spans lines 0 and 32: 1 I-fill, before any store: + P.
U = (8, 16, 24)
STORES_WARM = tuple(4 * u + 4 for u in U)

# D: segment 3 holds A's 8 lines in ways 0-7 (the first, A + 0x60, made
# dirty by a store just before), the other 56 ways empty. The walk's 57th
# line puts out that dirty line: an 8-word entry for the write buffer,
# enqueued when the fill is done, drained P later. The 58th line's load
# comes 5 cycles after that fill (ldr, subs, bne taken) and first waits for
# the buffer: P - 5. walk(58, 58) + P - 5 = 286 + 59P.
CASTOUT = each(lambda p: 5 * 58 + 1 + 58 * p + p - 5)

# store_then_load: 8 STR to E, a line not in the cache (and not brought in
# by the stores), then a load from it + bl = 10 instructions. The code's
# second line (offset 32) is filled when the block starts: P. The stores as
# in "stores": the last at P + 4U, drained at P + 8U. The load at P + 4U + 1
# misses, waits 4U - 1 for the buffer, fills P; with its own cycle and the
# bl's 3: 2P + 8U + 4.
STORE_THEN_LOAD = tuple(2 * p + 8 * u + 4 for p, u in zip(P, U))

# waits: bl to the display wait, bl bench_mark_out: 2 instructions, 2 * 3
# cycles; the wait (its ~200 instructions and a line fill) left out, and
# counted in the last column.
CASES = [
    # (what, instructions, cycles at 20/8, 40/16, 60/24[, display waits])
    ("multiplies, code and SCRATCH not cached", 18, each(lambda p: MUL_WARM + 3 * p)),
    ("multiplies again", 18, (MUL_WARM,) * 3),
    # A: 64 lines, stride 32, never read before: each line misses once.
    ("A, every line once, first time", *walk(64, 64)),
    ("A again: all in the cache", *walk(64, 0)),
    ("copy of A's first 256 bytes to video memory, code not cached", 17,
     tuple(c + 2 * p for c, p in zip(COPY_WARM, P))),
    ("the copy again, the write buffer drained before", 17, COPY_WARM),
    # B: 64 lines of segment 1 (256 bytes apart); the segment holds 64.
    ("B, 64 lines of one segment, first time", *walk(64, 64)),
    ("B again: the segment's 64 ways hold them", *walk(64, 0)),
    # C: 65 lines of segment 2; round-robin puts out the line needed next.
    ("C, 65 lines of one segment, first time", *walk(65, 65)),
    ("C again: every line misses again", *walk(65, 65)),
    ("8 single stores to video memory, code not cached", 9,
     tuple(c + p for c, p in zip(STORES_WARM, P))),
    ("the stores again, the write buffer drained before", 9, STORES_WARM),
    ("a display wait, left out", 2, (6, 6, 6), 1),
    ("D, a dirty line put out, the next fill waits for it", 3 * 58 + 1, CASTOUT),
    ("stores that miss do not fill; a load then waits for them", 10, STORE_THEN_LOAD),
]


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: cycles_test.py PLUGIN PROBE")
    plugin, probe = sys.argv[1:]
    qemu = shutil.which("qemu-arm")
    if not qemu:
        sys.exit("qemu-arm is missing (Debian's qemu-user: qemu-arm-static loads no plugins)")
    for f in (plugin, probe):
        if not os.path.exists(f):
            sys.exit(f"{f} is missing")
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "regions.txt")
        r = subprocess.run([qemu, "-plugin", f"{plugin},out={out},profile=1", probe],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if r.returncode != 0:
            sys.exit(f"the probe failed ({r.returncode}): {r.stdout}")
        with open(out) as fh:
            lines = fh.read().splitlines()
    regions = [tuple(int(x) for x in l.split()) for l in lines if not l.startswith("#")]
    kinds = [l.split() for l in lines if l.startswith("#kind ")]
    functions = [l.split() for l in lines if l.startswith("#fn ")]

    failed = 0
    if len(regions) != len(CASES):
        print(f"FAIL: {len(regions)} regions, expected {len(CASES)}")
        failed += 1
    for i, (case, got) in enumerate(zip(CASES, regions), 1):
        what, insns, cycles = case[:3]
        want = (insns,) + cycles + (case[3] if len(case) > 3 else 0,)
        ok = got == want
        failed += not ok
        print(f"{'ok  ' if ok else 'FAIL'} {i:2} {what}: {got}" + ("" if ok else f", expected {want}"))

    # The extra cycles by kind and by function both add up to the regions'
    # cycles beyond one an instruction (each figure rounded on its own).
    extra = [sum(r[1 + t] - r[0] for r in regions) for t in range(3)]
    by_kind = [sum(int(k[3 + t]) for k in kinds) for t in range(3)]
    by_function = [sum(int(f[2 + t]) for f in functions) for t in range(3)]
    for name, figures in (("kind", by_kind), ("function", by_function)):
        ok = all(abs(a - b) <= len(kinds) + len(functions) for a, b in zip(figures, extra))
        failed += not ok
        print(f"{'ok  ' if ok else 'FAIL'} extra cycles by {name} {figures}, regions {extra}")
    walk_fn = [f for f in functions if f[-1] == "walk"]
    ok = bool(walk_fn) and int(walk_fn[0][1]) == sum(CASES[i][1] for i in (2, 3, 6, 7, 8, 9, 13))
    failed += not ok
    print(f"{'ok  ' if ok else 'FAIL'} the walk's instructions by function: {walk_fn}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
