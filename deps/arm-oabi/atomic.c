/* The __sync_* and __atomic_* calls that GCC emits for atomics on ARMv4T,
 * which has no exclusive loads and stores. One lock, taken with swp, guards
 * every operation; signals are blocked while it is held, so that a handler
 * that uses an atomic cannot spin on a lock its own thread holds. On the
 * single-core ARM920T this makes each operation atomic against every other
 * thread. No kernel helpers (the handheld's Linux 2.4 has none). */
#include <signal.h>
#include <sched.h>
#include <stdint.h>
#include <string.h>

static volatile int lock_word;

static void take(sigset_t *saved)
{
	sigset_t all;
	int was;

	sigfillset(&all);
	sigprocmask(SIG_BLOCK, &all, saved);
	for (;;) {
		__asm__ __volatile__("swp %0, %1, [%2]"
				     : "=&r"(was) : "r"(1), "r"(&lock_word) : "memory");
		if (!was)
			break;
		sched_yield();
	}
}

static void give(const sigset_t *saved)
{
	__asm__ __volatile__("" ::: "memory");
	lock_word = 0;
	sigprocmask(SIG_SETMASK, saved, 0);
}

/* C names of our own; the linker names through asm labels, since GCC treats
 * the __sync_ and __atomic_ names as its built-ins. */
#define NAME(s) __asm__(s)

#define OPS(N, T)								\
static T qm_fetch_op_##N(volatile T *p, T v, int op)				\
{									\
	sigset_t s; T old;						\
	take(&s);							\
	old = *p;							\
	switch (op) {							\
	case 0: *p = old + v; break;					\
	case 1: *p = old - v; break;					\
	case 2: *p = old | v; break;					\
	case 3: *p = old & v; break;					\
	case 4: *p = old ^ v; break;					\
	case 5: *p = ~(old & v); break;					\
	default: *p = v; break;						\
	}								\
	give(&s);							\
	return old;							\
}									\
static T qm_new_##N(T old, T v, int op)					\
{									\
	switch (op) {							\
	case 0: return old + v;						\
	case 1: return old - v;						\
	case 2: return old | v;						\
	case 3: return old & v;						\
	case 4: return old ^ v;						\
	case 5: return ~(old & v);					\
	default: return v;						\
	}								\
}									\
static T qm_cas_val_##N(volatile T *p, T expected, T desired)			\
{									\
	sigset_t s; T old;						\
	take(&s);							\
	old = *p;							\
	if (old == expected)						\
		*p = desired;						\
	give(&s);							\
	return old;							\
}									\
T qm_sync_val_cas_##N(volatile T *p, T e, T d)				\
	NAME("__sync_val_compare_and_swap_" #N);			\
T qm_sync_val_cas_##N(volatile T *p, T e, T d)				\
{ return qm_cas_val_##N(p, e, d); }					\
_Bool qm_sync_bool_cas_##N(volatile T *p, T e, T d)			\
	NAME("__sync_bool_compare_and_swap_" #N);			\
_Bool qm_sync_bool_cas_##N(volatile T *p, T e, T d)			\
{ return qm_cas_val_##N(p, e, d) == e; }				\
T qm_sync_lock_tas_##N(volatile T *p, T v)				\
	NAME("__sync_lock_test_and_set_" #N);				\
T qm_sync_lock_tas_##N(volatile T *p, T v)				\
{ return qm_fetch_op_##N(p, v, 6); }					\
void qm_sync_lock_release_##N(volatile T *p)				\
	NAME("__sync_lock_release_" #N);				\
void qm_sync_lock_release_##N(volatile T *p)				\
{ sigset_t s; take(&s); *p = 0; give(&s); }				\
T qm_load_##N(const volatile T *p, int m) NAME("__atomic_load_" #N);	\
T qm_load_##N(const volatile T *p, int m)				\
{ sigset_t s; T v; (void)m; take(&s); v = *p; give(&s); return v; }	\
void qm_store_##N(volatile T *p, T v, int m) NAME("__atomic_store_" #N);\
void qm_store_##N(volatile T *p, T v, int m)				\
{ sigset_t s; (void)m; take(&s); *p = v; give(&s); }			\
T qm_exchange_##N(volatile T *p, T v, int m)				\
	NAME("__atomic_exchange_" #N);					\
T qm_exchange_##N(volatile T *p, T v, int m)				\
{ (void)m; return qm_fetch_op_##N(p, v, 6); }				\
_Bool qm_cmpxchg_##N(volatile T *p, T *e, T d, _Bool w, int ms, int mf)	\
	NAME("__atomic_compare_exchange_" #N);				\
_Bool qm_cmpxchg_##N(volatile T *p, T *e, T d, _Bool w, int ms, int mf)	\
{									\
	T old = qm_cas_val_##N(p, *e, d);				\
	(void)w; (void)ms; (void)mf;					\
	if (old == *e)							\
		return 1;						\
	*e = old;							\
	return 0;							\
}

#define OP(N, T, op, k)							\
T qm_sync_fetch_##op##_##N(volatile T *p, T v)				\
	NAME("__sync_fetch_and_" #op "_" #N);				\
T qm_sync_fetch_##op##_##N(volatile T *p, T v)				\
{ return qm_fetch_op_##N(p, v, k); }					\
T qm_sync_##op##_fetch_##N(volatile T *p, T v)				\
	NAME("__sync_" #op "_and_fetch_" #N);				\
T qm_sync_##op##_fetch_##N(volatile T *p, T v)				\
{ return qm_new_##N(qm_fetch_op_##N(p, v, k), v, k); }			\
T qm_atomic_fetch_##op##_##N(volatile T *p, T v, int m)			\
	NAME("__atomic_fetch_" #op "_" #N);				\
T qm_atomic_fetch_##op##_##N(volatile T *p, T v, int m)			\
{ (void)m; return qm_fetch_op_##N(p, v, k); }				\
T qm_atomic_##op##_fetch_##N(volatile T *p, T v, int m)			\
	NAME("__atomic_" #op "_fetch_" #N);				\
T qm_atomic_##op##_fetch_##N(volatile T *p, T v, int m)			\
{ (void)m; return qm_new_##N(qm_fetch_op_##N(p, v, k), v, k); }

#define SIZE(N, T)							\
	OPS(N, T)							\
	OP(N, T, add, 0) OP(N, T, sub, 1) OP(N, T, or, 2)		\
	OP(N, T, and, 3) OP(N, T, xor, 4) OP(N, T, nand, 5)

SIZE(1, uint8_t)
SIZE(2, uint16_t)
SIZE(4, uint32_t)
SIZE(8, uint64_t)

void qm_sync_synchronize(void) NAME("__sync_synchronize");
void qm_sync_synchronize(void)
{
	__asm__ __volatile__("" ::: "memory");
}

_Bool qm_test_and_set(volatile void *p, int m) NAME("__atomic_test_and_set");
_Bool qm_test_and_set(volatile void *p, int m)
{
	(void)m;
	return qm_fetch_op_1((volatile uint8_t *)p, 1, 6) != 0;
}

_Bool qm_is_lock_free(unsigned size, const volatile void *p)
	NAME("__atomic_is_lock_free");
_Bool qm_is_lock_free(unsigned size, const volatile void *p)
{
	(void)size; (void)p;
	return 0;
}

/* The generic forms, for objects of any size. */
void qm_load(unsigned n, const volatile void *p, void *out, int m)
	NAME("__atomic_load");
void qm_load(unsigned n, const volatile void *p, void *out, int m)
{
	sigset_t s; (void)m;
	take(&s); memcpy(out, (const void *)p, n); give(&s);
}

void qm_store(unsigned n, volatile void *p, void *in, int m)
	NAME("__atomic_store");
void qm_store(unsigned n, volatile void *p, void *in, int m)
{
	sigset_t s; (void)m;
	take(&s); memcpy((void *)p, in, n); give(&s);
}

void qm_exchange(unsigned n, volatile void *p, void *in, void *out, int m)
	NAME("__atomic_exchange");
void qm_exchange(unsigned n, volatile void *p, void *in, void *out, int m)
{
	sigset_t s; (void)m;
	take(&s); memcpy(out, (const void *)p, n); memcpy((void *)p, in, n); give(&s);
}

_Bool qm_cmpxchg(unsigned n, volatile void *p, void *e, void *d, int ms, int mf)
	NAME("__atomic_compare_exchange");
_Bool qm_cmpxchg(unsigned n, volatile void *p, void *e, void *d, int ms, int mf)
{
	sigset_t s; _Bool same;
	(void)ms; (void)mf;
	take(&s);
	same = memcmp((const void *)p, e, n) == 0;
	if (same)
		memcpy((void *)p, d, n);
	else
		memcpy(e, (const void *)p, n);
	give(&s);
	return same;
}
