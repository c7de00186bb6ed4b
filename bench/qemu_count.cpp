// Counts the ARM instructions that the ARM build of qm_counts runs between
// its marks, from qemu's log of translated and executed blocks:
//
//   qemu-arm-static -d in_asm,exec,nochain -D LOG qm_counts MODE RUN_DIR
//
// in_asm lists each translation block's instructions once, when it is made;
// exec (with nochain, so that no block jumps straight into the next one
// unlogged) names every block the moment it runs. The count of a run of
// the main thread is the sum of its blocks' lengths. A measured region runs
// from bench_mark_in to bench_mark_out; the display waits (gp2x_gfx_vsync
// and whatever it calls, up to its own return) are left out, as in the
// callgrind counts. Prints one line per region: its instruction count.
//
// usage: qemu_count < LOG
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

struct Block {
  long length = 0;
  bool returns = false;  // its last instruction returns from the function
  std::string symbol;
};

bool is_return(const char *insn) {
  // "bx lr", "pop {r4, pc}", "ldm sp!, {r4, pc}", "ldr pc, [sp], #4"
  return strstr(insn, "bx lr") || strstr(insn, "pc}") || strstr(insn, "ldr pc,") ||
         strstr(insn, "ldr      pc,");
}

}  // namespace

int main() {
  std::unordered_map<unsigned long, Block> blocks;
  static char line[4096];
  Block current;
  unsigned long current_pc = 0;
  bool in_block = false;
  bool measuring = false, in_wait = false;
  long count = 0, regions = 0;
  const std::string wait_symbol = "_Z14gp2x_gfx_vsyncv";

  while (fgets(line, sizeof line, stdin)) {
    if (in_block) {
      if (strncmp(line, "0x", 2) == 0) {
        if (current.length == 0) current_pc = strtoul(line, nullptr, 16);
        current.length++;
        current.returns = is_return(line);
        continue;
      }
      // An "OBJD-T:" dump (no disassembler) holds the words in hex.
      if (strncmp(line, "OBJD-", 5) == 0) continue;
      blocks[current_pc] = current;
      in_block = false;
    }
    if (strncmp(line, "IN:", 3) == 0) {
      in_block = true;
      current = Block();
      const char *s = line + 3;
      while (*s == ' ') s++;
      current.symbol.assign(s, strcspn(s, "\n"));
      continue;
    }
    // "Trace 0: 0x7f... [00000480/0001059c/00000000/00000200] symbol"
    if (strncmp(line, "Trace ", 6) != 0) continue;
    char *p = line + 6;
    long cpu = strtol(p, &p, 10);
    if (cpu != 0) continue;  // the main thread only
    char *b = strchr(p, '[');
    if (!b) continue;
    char *slash = strchr(b, '/');
    if (!slash) continue;
    unsigned long pc = strtoul(slash + 1, nullptr, 16);
    auto it = blocks.find(pc);
    if (it == blocks.end()) continue;
    const Block &blk = it->second;
    if (blk.symbol == "bench_mark_in") {
      measuring = true;
      in_wait = false;
      count = 0;
      continue;
    }
    if (blk.symbol == "bench_mark_out") {
      if (measuring) {
        printf("%ld\n", count);
        regions++;
      }
      measuring = false;
      continue;
    }
    if (!measuring) continue;
    if (!in_wait && blk.symbol == wait_symbol) in_wait = true;
    if (in_wait) {
      if (blk.symbol == wait_symbol && blk.returns) in_wait = false;
      continue;
    }
    count += blk.length;
  }
  if (in_block) blocks[current_pc] = current;
  if (regions == 0) {
    fprintf(stderr, "qemu_count: no measured region in the log\n");
    return 1;
  }
  return 0;
}
