/* A plugin for qemu's ARM user-mode emulator (qemu-arm of Debian's
 * qemu-user) that counts the ARM instructions the ARM build of qm_counts
 * runs between its marks, and estimates the cycles an ARM920T would take
 * for them:
 *
 *   qemu-arm -plugin libqm_qemu_count.so,out=FILE[,profile=1][,region=N][,wait=NAME] \
 *            [,video=START+SIZE] qm_counts MODE RUN_DIR
 *
 * A measured region runs from bench_mark_in to bench_mark_out, on the main
 * thread. The display waits (the function NAME, gp2x_gfx_vsync unless
 * wait= says otherwise, from its call to the return to the caller) are left
 * out, as in the callgrind counts: their time is the display's, not work.
 * NAME is the function's own name, found in any C++ mangling of it (in a
 * namespace or not); wait= with no name leaves nothing out.
 *
 * FILE gets a comment line, then one line per region:
 *
 *   INSTRUCTIONS CYCLES@20/8 CYCLES@40/16 CYCLES@60/24 WAITS
 *
 * the cycles at three pairs of line fill / uncached access times, and the
 * number of display waits left out. With profile=1 (and region=N: the Nth
 * region only, counting from 1) there follow the extra cycles (beyond one
 * an instruction) by kind, "#kind NAME EVENTS E1 E2 E3", and by function,
 * "#fn INSTRUCTIONS E1 E2 E3 SYMBOL", the most at 40/16 first (a block's
 * function: the symbol its first instruction is in, or else the function
 * symbol before it).
 *
 * The model, in the cycles of the core:
 * - an instruction 1; +2 when the next instruction run is not the one after
 *   it (a taken branch or any other change of the PC); an LDM/STM +1 for
 *   each register after the first; a single load (LDR, LDRB, LDRH, LDRSB,
 *   LDRSH, SWP) +1 when the next instruction reads its result; MUL, MLA and
 *   the long multiplies +2;
 * - I- and D-cache of 16 KB each: 8 segments (address bits 5-7) of 64 ways,
 *   32-byte lines, each segment replacing round-robin. The D-cache is
 *   write-back and allocates on read misses only: a load that misses fills
 *   the line (P cycles); a store that hits dirties the line; a store that
 *   misses goes to the write buffer;
 * - video memory (marked by bench_mark_video, or given by video=) is
 *   uncached and bufferable: its loads take U cycles, each further word of
 *   an LDM burst max(1, (P-U)/7) in place of its 1; its stores go to the
 *   write buffer;
 * - the write buffer holds 4 entries and 16 words. A store makes an entry of
 *   one word; the consecutive words of one STM make one entry (an address
 *   run). Entries drain one after the other in the background, an entry of
 *   n words in U + (n-1) * max(1, (P-U)/7) cycles. A store finding the
 *   buffer full waits for its oldest entry. Every line fill (of either
 *   cache) and every uncached load first waits until the buffer is empty.
 *   A dirty line put out of the D-cache goes to the buffer as one entry of 8
 *   words, after the fill that replaced it;
 * - the display waits take no time and leave the caches alone; the buffer
 *   is empty after one.
 * Times are kept in sevenths of a cycle, so the burst words are exact.
 *
 * Only the few entry points used are declared here; qemu resolves them when
 * it loads the plugin (its plugin interface version 1, as in qemu 7.2). */
#include <elf.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef uint64_t qemu_plugin_id_t;
typedef uint32_t qemu_plugin_meminfo_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;
typedef struct qemu_info_t qemu_info_t;
enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_CB_R_REGS, QEMU_PLUGIN_CB_RW_REGS };
enum qemu_plugin_mem_rw { QEMU_PLUGIN_MEM_R = 1, QEMU_PLUGIN_MEM_W, QEMU_PLUGIN_MEM_RW };
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb *tb);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index, void *userdata);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void *userdata);
typedef void (*qemu_plugin_vcpu_mem_cb_t)(unsigned int vcpu_index, qemu_plugin_meminfo_t info,
                                          uint64_t vaddr, void *userdata);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_vcpu_tb_exec_cb(struct qemu_plugin_tb *tb, qemu_plugin_vcpu_udata_cb_t cb,
                                          enum qemu_plugin_cb_flags flags, void *userdata);
void qemu_plugin_register_vcpu_mem_cb(struct qemu_plugin_insn *insn, qemu_plugin_vcpu_mem_cb_t cb,
                                      enum qemu_plugin_cb_flags flags, enum qemu_plugin_mem_rw rw,
                                      void *userdata);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void *userdata);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
uint64_t qemu_plugin_tb_vaddr(const struct qemu_plugin_tb *tb);
struct qemu_plugin_insn *qemu_plugin_tb_get_insn(const struct qemu_plugin_tb *tb, size_t idx);
const void *qemu_plugin_insn_data(const struct qemu_plugin_insn *insn);
size_t qemu_plugin_insn_size(const struct qemu_plugin_insn *insn);
uint64_t qemu_plugin_insn_vaddr(const struct qemu_plugin_insn *insn);
const char *qemu_plugin_insn_symbol(const struct qemu_plugin_insn *insn);
bool qemu_plugin_mem_is_store(qemu_plugin_meminfo_t info);

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

/* ---- the timings ---- */

enum { SCALE = 7, TIMINGS = 3, MID = 1 };
static const unsigned fill_cycles[TIMINGS] = {20, 40, 60}, single_cycles[TIMINGS] = {8, 16, 24};
static uint64_t fill_time[TIMINGS], single_time[TIMINGS], burst_word[TIMINGS]; /* in 1/7 */

/* The extra cycles by kind. */
enum kind { K_BRANCH, K_MULTIPLE, K_INTERLOCK, K_MULTIPLY, K_IFILL, K_DFILL, K_UNCACHED,
            K_DRAIN, K_FULL, KINDS };
static const char *const kind_name[KINDS] = {
    "pc-change", "ldm-stm-registers", "load-use", "multiply", "i-fill", "d-fill",
    "uncached-load", "drain-before-read", "write-buffer-full"};

/* ---- the caches ---- */

enum { SEGMENTS = 8, WAYS = 64, LINE_SHIFT = 5, HINTS = 256 };
struct cache {
  uint32_t line[SEGMENTS][WAYS]; /* line address + 1; 0: empty */
  unsigned char dirty[SEGMENTS][WAYS];
  unsigned char hint[SEGMENTS][HINTS]; /* the way a line was last seen in */
  unsigned next[SEGMENTS];
};
static struct cache icache, dcache;

/* The way holding a line, or -1. */
static int lookup(struct cache *c, uint32_t line) {
  unsigned seg = line % SEGMENTS, h = (line / SEGMENTS) % HINTS, w = c->hint[seg][h];
  if (c->line[seg][w] == line + 1) return (int)w;
  for (w = 0; w < WAYS; w++)
    if (c->line[seg][w] == line + 1) {
      c->hint[seg][h] = (unsigned char)w;
      return (int)w;
    }
  return -1;
}

/* Brings a line in, round-robin in its segment; says whether the line put
 * out was dirty. */
static int fill(struct cache *c, uint32_t line) {
  unsigned seg = line % SEGMENTS, w = c->next[seg];
  int was_dirty = c->line[seg][w] && c->dirty[seg][w];
  c->next[seg] = (w + 1) % WAYS;
  c->line[seg][w] = line + 1;
  c->dirty[seg][w] = 0;
  c->hint[seg][(line / SEGMENTS) % HINTS] = (unsigned char)w;
  return was_dirty;
}

/* ---- the write buffer, one for each timing ---- */

enum { WB_ENTRIES = 4, WB_WORDS = 16 };
struct wbuf {
  uint64_t done[WB_ENTRIES]; /* when each entry has drained */
  unsigned words[WB_ENTRIES];
  unsigned head, n, total;
  int run; /* the last entry is an STM's run still open */
};
static struct wbuf wb[TIMINGS];

static void retire(struct wbuf *b, uint64_t now) {
  while (b->n && b->done[b->head] <= now) {
    b->total -= b->words[b->head];
    b->head = (b->head + 1) % WB_ENTRIES;
    b->n--;
  }
  if (!b->n) b->run = 0;
}

/* Cycles until the buffer is empty; it is then. */
static uint64_t drain(struct wbuf *b, uint64_t now) {
  uint64_t wait = 0;
  if (b->n) {
    uint64_t last = b->done[(b->head + b->n - 1) % WB_ENTRIES];
    wait = last > now ? last - now : 0;
  }
  b->n = b->total = 0;
  b->run = 0;
  return wait;
}

/* Puts words into the buffer at time now: a new entry, or one more word of
 * the open run; returns the cycles the store waited for room. */
static uint64_t buffer(int t, uint64_t now, unsigned words, int extend) {
  struct wbuf *b = &wb[t];
  uint64_t start = now;
  retire(b, now);
  if (extend && b->run) {
    unsigned last = (b->head + b->n - 1) % WB_ENTRIES;
    while (b->total + words > WB_WORDS && b->head != last) {
      now = b->done[b->head];
      retire(b, now);
    }
    b->words[last] += words;
    b->total += words;
    b->done[last] += words * burst_word[t];
    return now - start;
  }
  while (b->n == WB_ENTRIES || (b->n && b->total + words > WB_WORDS)) {
    now = b->done[b->head];
    retire(b, now);
  }
  {
    unsigned slot = (b->head + b->n) % WB_ENTRIES;
    uint64_t begin = b->n ? b->done[(b->head + b->n - 1) % WB_ENTRIES] : now;
    if (begin < now) begin = now;
    b->done[slot] = begin + single_time[t] + (words - 1) * burst_word[t];
    b->words[slot] = words;
    b->n++;
    b->total += words;
  }
  b->run = 0;
  return now - start;
}

/* ---- the program's blocks and instructions ---- */

enum { MARK_IN = 1, MARK_OUT = 2, WAIT = 4, MARK_VIDEO = 8, ENDS_WITH_CALL = 16 };

struct block {
  uint32_t start, end; /* the address of its first instruction and the one after its last */
  unsigned n, kind;
  uint64_t fixed;      /* its cycles without the memory system's, in 1/7 */
  uint64_t multiplies; /* of which the multiplies' extra */
  uint32_t first_line, lines;
  uint32_t head_reads; /* registers its first instruction reads */
  int function;
};

enum { MULTIPLE = 1, LOAD_USE = 2, TAIL_LOAD = 4 };
struct insn {
  struct block *block;
  uint64_t offset; /* fixed cycles of the block before it, in 1/7 */
  unsigned flags;
  int loaded; /* the register a single load writes, or -1 */
};

/* ---- state ---- */

static FILE *out;
static int profile, profile_region, measuring, in_wait, profiling;
static char wait_name[128] = "gp2x_gfx_vsync", wait_mangled[160];
static int wait_seen; /* a block of the display wait was made */
static uint64_t count, waits;
static long regions;
static uint64_t clock_at[TIMINGS], region_start[TIMINGS];
static struct block *prev;    /* the block run last, not yet added to the clocks */
static uint32_t wait_return;  /* where the display wait goes back to */
static const struct insn *last_access; /* the instruction of the last access in this block */
static uint32_t next_store;   /* the address an STM's run goes on at */
static int pending_load = -1; /* a block's last instruction loaded this register */
static uint32_t video_lo = 1, video_hi = 0, marked_lo = UINT32_MAX, marked_hi = 0;

#define MAX_FUNCTIONS 8192
static const char *function_name[MAX_FUNCTIONS];
static uint64_t function_count[MAX_FUNCTIONS], function_extra[MAX_FUNCTIONS][TIMINGS];
static int functions;
static uint64_t kind_events[KINDS], kind_extra[KINDS][TIMINGS];

/* qemu names only the code inside a symbol's size; code under a symbol
 * without one (the C library's assembly: _memcpy, the divisions) is named
 * here after the function symbol before it, read from the program's own
 * file: the ARM ELF file qemu has mapped. */
struct symbol {
  uint32_t at;
  const char *name;
};
static struct symbol *symbols;
static size_t n_symbols;

static int by_address(const void *a, const void *b) {
  uint32_t x = ((const struct symbol *)a)->at, y = ((const struct symbol *)b)->at;
  return x < y ? -1 : x > y;
}

static int read_at(FILE *f, long at, void *to, size_t n) {
  return fseek(f, at, SEEK_SET) == 0 && fread(to, 1, n, f) == n;
}

static int read_symbols(const char *path) {
  FILE *f = fopen(path, "rb");
  Elf32_Ehdr eh;
  Elf32_Shdr *sh = NULL;
  int found = 0, i;
  if (!f) return 0;
  if (read_at(f, 0, &eh, sizeof eh) && !memcmp(eh.e_ident, ELFMAG, SELFMAG) &&
      eh.e_ident[EI_CLASS] == ELFCLASS32 && eh.e_machine == EM_ARM &&
      eh.e_shentsize == sizeof *sh && (sh = calloc(eh.e_shnum, sizeof *sh)) &&
      read_at(f, (long)eh.e_shoff, sh, eh.e_shnum * sizeof *sh))
    for (i = 0; i < eh.e_shnum && !found; i++) {
      Elf32_Sym *sym;
      char *names;
      size_t n = sh[i].sh_size / sizeof *sym, j;
      if (sh[i].sh_type != SHT_SYMTAB || sh[i].sh_link >= eh.e_shnum) continue;
      sym = malloc(sh[i].sh_size);
      names = malloc(sh[sh[i].sh_link].sh_size + 1);
      symbols = calloc(n, sizeof *symbols);
      if (sym && names && symbols && read_at(f, (long)sh[i].sh_offset, sym, sh[i].sh_size) &&
          read_at(f, (long)sh[sh[i].sh_link].sh_offset, names, sh[sh[i].sh_link].sh_size)) {
        names[sh[sh[i].sh_link].sh_size] = 0;
        for (j = 0; j < n; j++)
          if (ELF32_ST_TYPE(sym[j].st_info) == STT_FUNC && sym[j].st_shndx != SHN_UNDEF &&
              sym[j].st_name < sh[sh[i].sh_link].sh_size) {
            symbols[n_symbols].at = sym[j].st_value & ~1u;
            symbols[n_symbols++].name = names + sym[j].st_name;
          }
        qsort(symbols, n_symbols, sizeof *symbols, by_address);
        found = 1;
      }
      free(sym);
    }
  free(sh);
  fclose(f);
  return found;
}

static const char *symbol_before(uint32_t at) {
  static int read;
  size_t lo = 0, hi;
  if (!read) {
    FILE *maps = fopen("/proc/self/maps", "r");
    char line[4096];
    read = 1;
    while (maps && fgets(line, sizeof line, maps)) {
      char *path = strchr(line, '/');
      if (!path) continue;
      path[strcspn(path, "\n")] = 0;
      if (read_symbols(path)) break;
    }
    if (maps) fclose(maps);
  }
  hi = n_symbols;
  while (lo < hi) { /* the first symbol after at */
    size_t mid = (lo + hi) / 2;
    if (symbols[mid].at <= at) lo = mid + 1;
    else hi = mid;
  }
  return lo ? symbols[lo - 1].name : NULL;
}

static int function_of(const char *sym, uint32_t at) {
  int i;
  if (!sym) sym = symbol_before(at);
  if (!sym) sym = "?";
  for (i = 0; i < functions; i++)
    if (function_name[i] == sym || !strcmp(function_name[i], sym)) return i;
  if (functions == MAX_FUNCTIONS) return 0;
  function_name[functions] = strdup(sym);
  return functions++;
}

/* Adds extra cycles (in 1/7) of one kind, for the function fn; the same
 * for every timing. */
static void charge_all(enum kind k, int fn, uint64_t extra) {
  int t;
  for (t = 0; t < TIMINGS; t++) clock_at[t] += extra;
  if (!profiling) return;
  kind_events[k]++;
  for (t = 0; t < TIMINGS; t++) {
    kind_extra[k][t] += extra;
    function_extra[fn][t] += extra;
  }
}

static void charge(int t, enum kind k, int fn, uint64_t extra) {
  clock_at[t] += extra;
  if (!profiling || !extra) return;
  kind_extra[k][t] += extra;
  function_extra[fn][t] += extra;
}

static void event(enum kind k) {
  if (profiling) kind_events[k]++;
}

/* A line fill, of either cache, at offset (in 1/7) into the block. */
static void line_fill(enum kind k, int fn, uint64_t offset) {
  int t;
  event(k);
  for (t = 0; t < TIMINGS; t++) {
    charge(t, K_DRAIN, fn, drain(&wb[t], clock_at[t] + offset));
    charge(t, k, fn, fill_time[t]);
  }
}

/* Adds the block run last to the clocks: its fixed cycles, and +2 if the
 * block now starting does not follow it. */
static void close_prev(const struct block *now) {
  int t;
  if (!prev) return;
  for (t = 0; t < TIMINGS; t++) clock_at[t] += prev->fixed;
  if (profiling) {
    function_count[prev->function] += prev->n;
    if (prev->multiplies) {
      kind_events[K_MULTIPLY] += prev->multiplies / (2 * SCALE);
      for (t = 0; t < TIMINGS; t++) {
        kind_extra[K_MULTIPLY][t] += prev->multiplies;
        function_extra[prev->function][t] += prev->multiplies;
      }
    }
  }
  if (!now || now->start != prev->end) charge_all(K_BRANCH, prev->function, 2 * SCALE);
  else if (pending_load >= 0 && (now->head_reads >> pending_load & 1))
    charge_all(K_INTERLOCK, prev->function, SCALE);
  prev = NULL;
}

/* Registers an ARM instruction reads (an approximation good for the
 * load-use check: the operands, the stored registers, the base). */
static uint32_t reads(uint32_t w) {
  uint32_t rn = 1u << (w >> 16 & 15), rd = 1u << (w >> 12 & 15), rs = 1u << (w >> 8 & 15),
           rm = 1u << (w & 15), op = w >> 21 & 15, m = 0;
  if (w >> 28 == 15) return 0;
  switch (w >> 25 & 7) {
  case 0:
    if ((w & 0x0FC000F0) == 0x00000090) return rm | rs | (w & 1u << 21 ? rd : 0); /* MUL, MLA */
    if ((w & 0x0F8000F0) == 0x00800090) return rm | rs | (w & 1u << 21 ? rd | rn : 0);
    if ((w & 0x0FB00FF0) == 0x01000090) return rn | rm; /* SWP */
    if ((w & 0x0E000090) == 0x00000090) /* halfword and signed transfers */
      return rn | (w & 1u << 22 ? 0 : rm) | (w & 1u << 20 ? 0 : rd);
    if ((w & 0x01900000) == 0x01000000) /* MRS, MSR, BX */
      return (w & 1u << 21) ? rm : 0;
    m = rm | (w & 0x10 ? rs : 0);
    /* fall through */
  case 1:
    if ((w & 0x01900000) == 0x01000000) return 0; /* MSR immediate */
    return m | (op == 13 || op == 15 ? 0 : rn);
  case 2:
  case 3:
    return rn | (w & 1u << 25 ? rm : 0) | (w & 1u << 20 ? 0 : rd);
  case 4:
    return rn | (w & 1u << 20 ? 0 : (w & 0xFFFF));
  case 6:
    return rn;
  case 7:
    return (w & 0x0F100010) == 0x0E000010 ? rd : 0; /* MCR */
  }
  return 0;
}

static int multiply(uint32_t w) {
  return w >> 28 != 15 && ((w & 0x0FC000F0) == 0x00000090 || (w & 0x0F8000F0) == 0x00800090);
}

static int multiple(uint32_t w) { return w >> 28 != 15 && (w >> 25 & 7) == 4; }

/* The register a single load writes (not the PC), or -1. */
static int loaded(uint32_t w) {
  int rd = w >> 12 & 15;
  if (w >> 28 == 15 || rd == 15) return -1;
  if ((w >> 26 & 3) == 1 && (w & 1u << 20) && !((w & 1u << 25) && (w & 0x10))) return rd;
  if ((w & 0x0FB00FF0) == 0x01000090) return rd; /* SWP */
  if ((w & 0x0E100090) == 0x00100090 && (w & 0x60) && (w & 0x0FC000F0) != 0x00000090 &&
      (w & 0x0F8000F0) != 0x00800090)
    return rd; /* LDRH, LDRSB, LDRSH */
  return -1;
}

/* A call: BL, or "mov lr, pc" and then whatever writes the PC. */
static int call(uint32_t w, uint32_t before) {
  return w >> 28 != 15 &&
         ((w & 0x0F000000) == 0x0B000000 || (before & 0x0FFFFFFF) == 0x01A0E00F);
}

static int names_wait(const char *sym) {
  return sym && wait_name[0] &&
         (!strcmp(sym, wait_name) || (!strncmp(sym, "_Z", 2) && strstr(sym, wait_mangled)));
}

static void report_region(void) {
  int t;
  fprintf(out, "%llu", (unsigned long long)count);
  for (t = 0; t < TIMINGS; t++)
    fprintf(out, " %llu", (unsigned long long)((clock_at[t] - region_start[t] + SCALE / 2) / SCALE));
  fprintf(out, " %llu\n", (unsigned long long)waits);
  fflush(out);
  regions++;
}

static void block_ran(unsigned int vcpu, void *data) {
  struct block *b = data;
  uint32_t line;
  int t;
  if (vcpu != 0) return; /* the main thread only */
  last_access = NULL;
  if (in_wait) {
    if (b->kind & (MARK_IN | MARK_OUT)) {
      fprintf(stderr, "qemu_count: a mark ran inside the display wait: it did not return to 0x%x\n",
              (unsigned)wait_return);
      exit(1);
    }
    if (b->start != wait_return) return;
    in_wait = 0; /* back from the wait: the buffer has long drained */
    for (t = 0; t < TIMINGS; t++) drain(&wb[t], clock_at[t]);
  } else if (b->kind & WAIT) {
    if (!prev || !(prev->kind & ENDS_WITH_CALL)) {
      fprintf(stderr, "qemu_count: the display wait at 0x%x was reached without a call\n",
              (unsigned)b->start);
      exit(1);
    }
    wait_return = prev->end;
    close_prev(b);
    pending_load = -1;
    in_wait = 1;
    if (measuring) waits++;
    return;
  }
  close_prev(b);
  pending_load = -1;
  if (b->kind & MARK_IN) {
    measuring = 1;
    profiling = profile && (!profile_region || regions + 1 == profile_region);
    count = waits = 0;
    for (t = 0; t < TIMINGS; t++) region_start[t] = clock_at[t];
    return;
  }
  if (b->kind & MARK_OUT) {
    if (measuring) report_region();
    measuring = profiling = 0;
    return;
  }
  if (measuring) count += b->n;
  for (line = b->first_line; line < b->first_line + b->lines; line++)
    if (lookup(&icache, line) < 0) {
      uint32_t at = line << LINE_SHIFT;
      fill(&icache, line);
      line_fill(K_IFILL, b->function, at > b->start ? (uint64_t)(at - b->start) / 4 * SCALE : 0);
    }
  prev = b;
}

static void accessed(unsigned int vcpu, qemu_plugin_meminfo_t info, uint64_t vaddr, void *data) {
  const struct insn *in = data;
  const struct block *b = in->block;
  uint32_t a = (uint32_t)vaddr, line = a >> LINE_SHIFT;
  int store = qemu_plugin_mem_is_store(info) != 0, first = in != last_access;
  int run = (in->flags & MULTIPLE) && !first, fn = b->function, way, t;
  static uint32_t next_load;
  if (vcpu != 0 || in_wait) return;
  last_access = in;
  if ((b->kind & MARK_VIDEO) && !store) {
    if (a < marked_lo) marked_lo = a;
    if (a > marked_hi) marked_hi = a;
    video_lo = marked_lo;
    video_hi = marked_hi;
    return;
  }
  if (run) charge_all(K_MULTIPLE, fn, SCALE);
  else if (!store && (in->flags & LOAD_USE)) charge_all(K_INTERLOCK, fn, SCALE);
  if (!store && (in->flags & TAIL_LOAD)) pending_load = in->loaded;
  if (a >= video_lo && a <= video_hi) {
    if (store) {
      event(K_FULL);
      for (t = 0; t < TIMINGS; t++) {
        charge(t, K_FULL, fn, buffer(t, clock_at[t] + in->offset, 1, run && a == next_store));
        wb[t].run = (in->flags & MULTIPLE) != 0;
      }
      next_store = a + 4;
    } else if (run && a == next_load) {
      event(K_UNCACHED);
      for (t = 0; t < TIMINGS; t++) charge(t, K_UNCACHED, fn, burst_word[t] - SCALE);
    } else {
      event(K_UNCACHED);
      for (t = 0; t < TIMINGS; t++) {
        charge(t, K_DRAIN, fn, drain(&wb[t], clock_at[t] + in->offset));
        charge(t, K_UNCACHED, fn, single_time[t]);
      }
    }
    if (!store) next_load = a + 4;
    return;
  }
  way = lookup(&dcache, line);
  if (store) {
    if (way >= 0) {
      dcache.dirty[line % SEGMENTS][way] = 1;
      next_store = 0;
      return;
    }
    event(K_FULL);
    for (t = 0; t < TIMINGS; t++) {
      charge(t, K_FULL, fn, buffer(t, clock_at[t] + in->offset, 1, run && a == next_store));
      wb[t].run = (in->flags & MULTIPLE) != 0;
    }
    next_store = a + 4;
  } else if (way < 0) {
    int dirty = fill(&dcache, line);
    line_fill(K_DFILL, fn, in->offset);
    if (dirty)
      for (t = 0; t < TIMINGS; t++) charge(t, K_FULL, fn, buffer(t, clock_at[t] + in->offset, 8, 0));
  }
}

static void block_made(qemu_plugin_id_t id, struct qemu_plugin_tb *tb) {
  size_t n = qemu_plugin_tb_n_insns(tb), i;
  struct block *b;
  struct insn *ins;
  const char *sym;
  uint32_t word = 0, next = 0, before = 0;
  (void)id;
  if (n == 0) return;
  b = calloc(1, sizeof *b);
  ins = calloc(n, sizeof *ins);
  sym = qemu_plugin_insn_symbol(qemu_plugin_tb_get_insn(tb, 0));
  if (sym && !strcmp(sym, "bench_mark_in")) b->kind = MARK_IN;
  else if (sym && !strcmp(sym, "bench_mark_out")) b->kind = MARK_OUT;
  else if (sym && !strcmp(sym, "bench_mark_video")) b->kind = MARK_VIDEO;
  else if (names_wait(sym)) {
    b->kind = WAIT;
    wait_seen = 1;
  }
  b->n = (unsigned)n;
  b->function = profile ? function_of(sym, (uint32_t)qemu_plugin_tb_vaddr(tb)) : 0;
  for (i = 0; i < n; i++) {
    struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
    uint32_t at = (uint32_t)qemu_plugin_insn_vaddr(insn);
    size_t size = qemu_plugin_insn_size(insn);
    before = word;
    word = next;
    next = 0;
    if (i + 1 < n && qemu_plugin_insn_size(qemu_plugin_tb_get_insn(tb, i + 1)) == 4)
      memcpy(&next, qemu_plugin_insn_data(qemu_plugin_tb_get_insn(tb, i + 1)), 4);
    if (i == 0) {
      if (size == 4) memcpy(&word, qemu_plugin_insn_data(insn), 4);
      b->start = at;
      b->head_reads = size == 4 ? reads(word) : 0;
    }
    if (size != 4) word = 0; /* Thumb: one cycle, nothing more known */
    ins[i].block = b;
    ins[i].offset = b->fixed;
    ins[i].loaded = size == 4 ? loaded(word) : -1;
    if (size == 4 && multiple(word)) ins[i].flags |= MULTIPLE;
    if (ins[i].loaded >= 0) {
      if (i + 1 == n) ins[i].flags |= TAIL_LOAD;
      else if (reads(next) >> ins[i].loaded & 1) ins[i].flags |= LOAD_USE;
    }
    b->fixed += SCALE;
    if (size == 4 && multiply(word)) {
      b->fixed += 2 * SCALE;
      b->multiplies += 2 * SCALE;
    }
    if (i + 1 == n) {
      b->end = at + (uint32_t)size;
      if (size == 4 && call(word, before)) b->kind |= ENDS_WITH_CALL;
    }
    qemu_plugin_register_vcpu_mem_cb(insn, accessed, QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_MEM_RW,
                                     &ins[i]);
  }
  b->first_line = b->start >> LINE_SHIFT;
  b->lines = ((b->end - 1) >> LINE_SHIFT) - b->first_line + 1;
  qemu_plugin_register_vcpu_tb_exec_cb(tb, block_ran, QEMU_PLUGIN_CB_NO_REGS, b);
}

static unsigned long long cycles(uint64_t sevenths) {
  return (unsigned long long)((sevenths + SCALE / 2) / SCALE);
}

static void finished(qemu_plugin_id_t id, void *data) {
  int k, t;
  (void)id;
  (void)data;
  if (regions == 0) fprintf(stderr, "qemu_count: no measured region ran\n");
  if (wait_name[0] && !wait_seen)
    fprintf(stderr, "qemu_count: no function %s ran: no display wait was left out\n", wait_name);
  if (profile) {
    for (k = 0; k < KINDS; k++) {
      fprintf(out, "#kind %s %llu", kind_name[k], (unsigned long long)kind_events[k]);
      for (t = 0; t < TIMINGS; t++) fprintf(out, " %llu", cycles(kind_extra[k][t]));
      fputc('\n', out);
    }
  }
  while (profile) {
    int i, best = -1;
    for (i = 0; i < functions; i++)
      if ((function_count[i] || function_extra[i][MID]) &&
          (best < 0 || function_extra[i][MID] > function_extra[best][MID]))
        best = i;
    if (best < 0) break;
    fprintf(out, "#fn %llu", (unsigned long long)function_count[best]);
    for (t = 0; t < TIMINGS; t++) fprintf(out, " %llu", cycles(function_extra[best][t]));
    fprintf(out, " %s\n", function_name[best]);
    function_count[best] = function_extra[best][MID] = 0;
  }
  if (out && out != stderr) fclose(out);
}

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id,
                                                               const qemu_info_t *info, int argc,
                                                               char **argv) {
  int i, t;
  (void)info;
  out = stderr;
  for (i = 0; i < argc; i++)
    if (!strcmp(argv[i], "profile=1")) profile = 1;
    else if (!strncmp(argv[i], "region=", 7)) profile_region = atoi(argv[i] + 7);
    else if (!strncmp(argv[i], "wait=", 5)) snprintf(wait_name, sizeof wait_name, "%s", argv[i] + 5);
    else if (!strncmp(argv[i], "video=", 6)) {
      char *end;
      unsigned long lo = strtoul(argv[i] + 6, &end, 0), size = *end == '+' ? strtoul(end + 1, &end, 0) : 0;
      if (*end || !size) {
        fprintf(stderr, "qemu_count: video=START+SIZE, not %s\n", argv[i] + 6);
        return -1;
      }
      marked_lo = video_lo = (uint32_t)lo;
      marked_hi = video_hi = (uint32_t)(lo + size - 1);
    }
    else if (!strncmp(argv[i], "out=", 4)) {
      out = fopen(argv[i] + 4, "w");
      if (!out) {
        perror(argv[i] + 4);
        return -1;
      }
    } else {
      fprintf(stderr, "qemu_count: unknown option %s\n", argv[i]);
      return -1;
    }
  snprintf(wait_mangled, sizeof wait_mangled, "%zu%s", strlen(wait_name), wait_name);
  for (t = 0; t < TIMINGS; t++) {
    fill_time[t] = fill_cycles[t] * SCALE;
    single_time[t] = single_cycles[t] * SCALE;
    burst_word[t] = fill_cycles[t] - single_cycles[t] > SCALE ? fill_cycles[t] - single_cycles[t]
                                                              : SCALE;
  }
  fprintf(out, "# instructions, cycles at line fill/uncached");
  for (t = 0; t < TIMINGS; t++) fprintf(out, " %u/%u", fill_cycles[t], single_cycles[t]);
  fprintf(out, ", display waits left out\n");
  qemu_plugin_register_vcpu_tb_trans_cb(id, block_made);
  qemu_plugin_register_atexit_cb(id, finished, NULL);
  return 0;
}
