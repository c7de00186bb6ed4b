/* A plugin for qemu's ARM user-mode emulator (qemu-arm of Debian's
 * qemu-user) that counts the ARM instructions the ARM build of qm_counts
 * runs between its marks:
 *
 *   qemu-arm -L SYSROOT -plugin libqm_qemu_count.so,out=FILE qm_counts MODE RUN_DIR
 *
 * Every translation block is given a callback that adds its length when it
 * runs on the main thread. A measured region runs from bench_mark_in to
 * bench_mark_out; the display waits (gp2x_gfx_vsync and whatever it calls,
 * up to its own return) are left out, as in the callgrind counts. Writes one
 * line per region to FILE: its instruction count. With profile=1 it also
 * writes, at the end, the measured instructions by function (self counts of
 * the first symbol of each block), the largest first.
 *
 * Only the few entry points used are declared here; qemu resolves them when
 * it loads the plugin. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;
typedef struct qemu_info_t qemu_info_t;
enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_CB_R_REGS, QEMU_PLUGIN_CB_RW_REGS };
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb *tb);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index, void *userdata);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void *userdata);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_vcpu_tb_exec_cb(struct qemu_plugin_tb *tb, qemu_plugin_vcpu_udata_cb_t cb,
                                          enum qemu_plugin_cb_flags flags, void *userdata);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void *userdata);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
struct qemu_plugin_insn *qemu_plugin_tb_get_insn(const struct qemu_plugin_tb *tb, size_t idx);
const char *qemu_plugin_insn_symbol(const struct qemu_plugin_insn *insn);
char *qemu_plugin_insn_disas(const struct qemu_plugin_insn *insn);

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

enum { MARK_IN = 1, MARK_OUT = 2, WAIT = 4, RETURNS = 8, KIND_BITS = 4 };

static FILE *out;
static int measuring, in_wait, profile;
static uint64_t count;
static long regions;

/* With profile=1: one record per block, and the counts by function. */
struct block {
  uintptr_t packed; /* length << KIND_BITS | kind */
  int function;
};
#define MAX_FUNCTIONS 8192
static const char *function_name[MAX_FUNCTIONS];
static uint64_t function_count[MAX_FUNCTIONS];
static int functions;

static int function_of(const char *sym) {
  int i;
  if (!sym) sym = "?";
  for (i = 0; i < functions; i++)
    if (function_name[i] == sym || !strcmp(function_name[i], sym)) return i;
  if (functions == MAX_FUNCTIONS) return 0;
  function_name[functions] = strdup(sym);
  return functions++;
}

static void block_ran(unsigned int vcpu, void *data) {
  uintptr_t d = profile ? ((struct block *)data)->packed : (uintptr_t)data;
  unsigned kind = d & ((1u << KIND_BITS) - 1);
  if (vcpu != 0) return; /* the main thread only */
  if (kind & MARK_IN) {
    measuring = 1;
    in_wait = 0;
    count = 0;
    return;
  }
  if (kind & MARK_OUT) {
    if (measuring) {
      fprintf(out, "%llu\n", (unsigned long long)count);
      fflush(out);
      regions++;
    }
    measuring = 0;
    return;
  }
  if (!measuring) return;
  if (kind & WAIT) in_wait = 1;
  if (in_wait) {
    if ((kind & WAIT) && (kind & RETURNS)) in_wait = 0;
    return;
  }
  count += d >> KIND_BITS;
  if (profile) function_count[((struct block *)data)->function] += d >> KIND_BITS;
}

static int returns(const char *insn) {
  /* "bx lr", "pop {r4, pc}", "ldm sp!, {r4, pc}", "ldr pc, [sp], #4" */
  return insn && (strstr(insn, "bx") && strstr(insn, "lr") ? 1
                  : strstr(insn, "pc}") || (strstr(insn, "ldr") && strstr(insn, " pc,")));
}

static void block_made(qemu_plugin_id_t id, struct qemu_plugin_tb *tb) {
  size_t n = qemu_plugin_tb_n_insns(tb);
  unsigned kind = 0;
  const char *sym;
  (void)id;
  if (n == 0) return;
  sym = qemu_plugin_insn_symbol(qemu_plugin_tb_get_insn(tb, 0));
  if (sym && !strcmp(sym, "bench_mark_in")) kind = MARK_IN;
  else if (sym && !strcmp(sym, "bench_mark_out")) kind = MARK_OUT;
  else if (sym && !strcmp(sym, "_Z14gp2x_gfx_vsyncv")) {
    char *last = qemu_plugin_insn_disas(qemu_plugin_tb_get_insn(tb, n - 1));
    kind = WAIT | (returns(last) ? RETURNS : 0);
    free(last);
  }
  if (profile) {
    struct block *b = malloc(sizeof *b);
    b->packed = ((uintptr_t)n << KIND_BITS) | kind;
    b->function = function_of(sym);
    qemu_plugin_register_vcpu_tb_exec_cb(tb, block_ran, QEMU_PLUGIN_CB_NO_REGS, b);
    return;
  }
  qemu_plugin_register_vcpu_tb_exec_cb(tb, block_ran, QEMU_PLUGIN_CB_NO_REGS,
                                       (void *)(((uintptr_t)n << KIND_BITS) | kind));
}

static void finished(qemu_plugin_id_t id, void *data) {
  (void)id;
  (void)data;
  if (regions == 0) fprintf(stderr, "qemu_count: no measured region ran\n");
  while (profile) {
    int i, best = -1;
    for (i = 0; i < functions; i++)
      if (function_count[i] && (best < 0 || function_count[i] > function_count[best])) best = i;
    if (best < 0) break;
    fprintf(out, "# %12llu %s\n", (unsigned long long)function_count[best], function_name[best]);
    function_count[best] = 0;
  }
  if (out && out != stderr) fclose(out);
}

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id,
                                                               const qemu_info_t *info, int argc,
                                                               char **argv) {
  int i;
  (void)info;
  out = stderr;
  for (i = 0; i < argc; i++)
    if (!strcmp(argv[i], "profile=1")) profile = 1;
    else if (!strncmp(argv[i], "out=", 4)) {
      out = fopen(argv[i] + 4, "w");
      if (!out) {
        perror(argv[i] + 4);
        return -1;
      }
    }
  qemu_plugin_register_vcpu_tb_trans_cb(id, block_made);
  qemu_plugin_register_atexit_cb(id, finished, NULL);
  return 0;
}
