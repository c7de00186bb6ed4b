@ Small ARM programs whose cycles under the counting plugin's model are
@ known by hand (bench/cycles_test.py holds the figures): ten measured
@ regions, each between bench_mark_in and bench_mark_out. Static, no C
@ library, no stack and no literal pools: the only data accesses are the
@ ones each region is about. The buffers sit at fixed addresses (the bss at
@ 0x200000) so that their cache segments (address bits 5-7) are known:
@
@   A       0x200000  2 KB, 64 lines, 8 in each segment
@   SCRATCH 0x201000  one word, segment 0
@   B       0x204020  64 lines 256 bytes apart, all in segment 1
@   C       0x208040  65 lines 256 bytes apart, all in segment 2
@   VIDEO   0x210000  256 bytes, marked as video memory (uncached)
@   D       0x212060  58 lines 256 bytes apart, all in segment 3
@   E       0x216000  one line, segment 0
@
@ Each case starts 256-aligned, so no region's code crosses a page, and its
@ first two instructions (before the mark) fill its first I-cache line.

	.text
	.arm
	.syntax unified

	.macro func name
	.balign 256
	.global \name
	.type \name, %function
\name:
	.endm

	.macro endfunc name
	.size \name, . - \name
	.endm

	.macro addr reg, hi, lo, low=0
	mov \reg, #\hi
	orr \reg, \reg, #\lo
	.if \low
	orr \reg, \reg, #\low
	.endif
	.endm

	.balign 32
	.global bench_mark_in
	.type bench_mark_in, %function
bench_mark_in:
	bx lr
	.size bench_mark_in, . - bench_mark_in

	.balign 32
	.global bench_mark_out
	.type bench_mark_out, %function
bench_mark_out:
	bx lr
	.size bench_mark_out, . - bench_mark_out

@ Tells the plugin where video memory is: a load of its first and last byte.
	.balign 32
	.global bench_mark_video
	.type bench_mark_video, %function
bench_mark_video:
	ldrb r2, [r0]
	ldrb r2, [r1]
	bx lr
	.size bench_mark_video, . - bench_mark_video

@ 8 MUL, 4 MLA, 1 UMULL; a load whose result the next instruction uses and
@ one whose result it does not. r11: SCRATCH.
func multiplies
	mov r12, lr
	bl bench_mark_in
	.rept 8
	mul r0, r1, r2
	.endr
	.rept 4
	mla r0, r1, r2, r0
	.endr
	umull r0, r3, r1, r2
	ldr r4, [r11]
	add r5, r4, #1
	ldr r6, [r11]
	add r5, r5, #1
	bl bench_mark_out
	bx r12
endfunc multiplies

@ Loads r1 words, r2 bytes apart, from r0 on.
func walk
	mov r12, lr
	bl bench_mark_in
1:	ldr r3, [r0], r2
	subs r1, r1, #1
	bne 1b
	bl bench_mark_out
	bx r12
endfunc walk

@ Copies 256 bytes from r0 to r1 in 8-word bursts, unrolled.
func copy
	mov r12, lr
	bl bench_mark_in
	.rept 8
	ldmia r0!, {r2-r9}
	stmia r1!, {r2-r9}
	.endr
	bl bench_mark_out
	bx r12
endfunc copy

@ Stores r0 8 times at r1, one word each.
func stores
	mov r12, lr
	bl bench_mark_in
	.rept 8
	str r0, [r1], #4
	.endr
	bl bench_mark_out
	bx r12
endfunc stores

@ Stores r0 8 times at r1, one word each, then loads from r3.
func store_then_load
	mov r12, lr
	bl bench_mark_in
	.rept 8
	str r0, [r1], #4
	.endr
	ldr r2, [r3]
	bl bench_mark_out
	bx r12
endfunc store_then_load

@ A display wait, by the name the graphics driver's has (in an unnamed
@ namespace): it spins and reads a line no region has read.
func _ZN12_GLOBAL__N_114gp2x_gfx_vsyncEv
	addr r0, 0x20C000, 0x100
	ldr r0, [r0]
	mov r0, #100
1:	subs r0, r0, #1
	bne 1b
	bx lr
endfunc _ZN12_GLOBAL__N_114gp2x_gfx_vsyncEv

func waits
	mov r12, lr
	bl bench_mark_in
	bl _ZN12_GLOBAL__N_114gp2x_gfx_vsyncEv
	bl bench_mark_out
	bx r12
endfunc waits

@ Calls each case twice: first with its code (and data) not yet cached,
@ then again.
func _start
	addr r11, 0x200000, 0x1000	@ SCRATCH
	addr r0, 0x210000, 0		@ VIDEO .. VIDEO + 255
	addr r1, 0x210000, 0xFF
	bl bench_mark_video

	bl multiplies			@ regions 1, 2
	bl multiplies

	.rept 2				@ regions 3, 4: A, every line once
	addr r0, 0x200000, 0
	mov r1, #64
	mov r2, #32
	bl walk
	.endr

	.rept 2				@ regions 5, 6: A's first 256 bytes to VIDEO
	addr r0, 0x200000, 0
	addr r1, 0x210000, 0
	bl copy
	addr r0, 0x210000, 0		@ an uncached load: the write buffer drains
	ldr r0, [r0]
	.endr

	.rept 2				@ regions 7, 8: B, 64 lines of one segment
	addr r0, 0x204000, 0x20
	mov r1, #64
	mov r2, #256
	bl walk
	.endr

	.rept 2				@ regions 9, 10: C, 65 lines of one segment
	addr r0, 0x208000, 0x40
	mov r1, #65
	mov r2, #256
	bl walk
	.endr

	.rept 2				@ regions 11, 12: 8 words to VIDEO, one by one
	addr r1, 0x210000, 0
	bl stores
	ldr r0, [r1]			@ the write buffer drains
	.endr

	bl waits			@ region 13

	addr r0, 0x200000, 0x60		@ a store into a line of A in the cache
	str r0, [r0]
	addr r0, 0x200000, 0x12000, 0x60	@ region 14: D, 58 lines of that segment
	mov r1, #58
	mov r2, #256
	bl walk

	addr r1, 0x210000, 0		@ the write buffer drains
	ldr r0, [r1]
	addr r1, 0x200000, 0x16000	@ region 15: E, stored to, then read
	mov r3, r1
	bl store_then_load

	mov r0, #0
	swi #0x900001			@ exit(0)
endfunc _start

	.bss
	.space 0x16100
