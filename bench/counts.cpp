// Runs one measured piece for the instruction counts: under callgrind with
// collection toggled on the piece's bench_* function only, so the counts
// leave out the set-up and the other threads. Run natively it reports the
// peak resident size and what the scene holds.
#include <allegro.h>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>

#include "CActor.h"
#include "game.h"
#include "scene.h"
#include "sim_internal.h"

namespace {

long peak_kb() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void describe_scene() {
  int zombies = 0, humans = 0;
  for (ISortable *s : actors) {
    CActor *a = static_cast<CActor *>(s);
    if (a == player) continue;
    (a->type == CActor::ZOMBIE ? zombies : humans)++;
  }
  printf("scene: level %d, %zu actors (%d zombies, %d humans), %zu items, %d figures in view\n",
         level, actors.size(), zombies, humans, items.size(), figures_in_camera());
}

}  // namespace

int digest_main();

// The bounds of a measured region for the ARM counts under qemu
// (qemu_count): called around each measured piece, outside it.
extern "C" __attribute__((noinline)) void bench_mark_in() { __asm__ volatile("" ::: "memory"); }
extern "C" __attribute__((noinline)) void bench_mark_out() { __asm__ volatile("" ::: "memory"); }
// Shows qemu_count where the console's video memory is (it stands in for
// the handheld's, which is uncached): a load of its first and its last byte.
extern "C" __attribute__((noinline)) void bench_mark_video(const volatile unsigned char *first,
                                                           const volatile unsigned char *last) {
  (void)*first;
  (void)*last;
}

namespace {

int usage() {
  fprintf(stderr, "usage: qm_counts MODE RUN_DIR\n"
          "  MODE: startup worst plain music fill-accelerated copy-accelerated\n"
          "        fill-software copy-software lcd-look lcd-picture digest\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) return usage();
  const char *mode = argv[1];
  bench_environment(argv[2]);
  const gp2x_sim::Block &video = gp2x_sim::block(gp2x_sim::VRAM);
  bench_mark_video(video.host, video.host + video.size - 1);

  if (!strcmp(mode, "startup")) {
    bench_mark_in();
    const int ok = bench_startup();
    bench_mark_out();
    if (!ok) return 1;
  } else if (!strcmp(mode, "worst") || !strcmp(mode, "plain")) {
    const bool worst = !strcmp(mode, "worst");
    start_game_quietly();
    worst ? build_worst_scene() : build_plain_scene();
    describe_scene();
    for (int i = 0; i < SCENE_STEPS; i++) {
      bench_mark_in();
      worst ? bench_worst_step() : bench_plain_step();
      bench_mark_out();
    }
    describe_scene();
  } else if (!strcmp(mode, "digest")) {
    return digest_main();
  } else if (!strcmp(mode, "music")) {
    start_game_quietly();
    music_begin();
    bench_mark_in();
    bench_music_second();
    bench_mark_out();
    music_end();
    if (music_rendered_short) printf("music: the module ended within the second\n");
  } else if (!strcmp(mode, "fill-accelerated") || !strcmp(mode, "copy-accelerated") ||
             !strcmp(mode, "fill-software") || !strcmp(mode, "copy-software")) {
    // One piece per process: callgrind keeps one dump trigger only.
    start_game_quietly();
    if (!strcmp(mode, "fill-accelerated")) bench_fill_accelerated();
    if (!strcmp(mode, "copy-accelerated")) bench_copy_accelerated();
    if (!strcmp(mode, "fill-software")) bench_fill_software();
    if (!strcmp(mode, "copy-software")) bench_copy_software();
  } else if (!strcmp(mode, "lcd-look") || !strcmp(mode, "lcd-picture")) {
    start_game_quietly();
    lcd_begin();
    if (!strcmp(mode, "lcd-look")) bench_lcd_look();
    if (lcd_look_changed) printf("lcd: the LCD changed before the look\n");
    if (!strcmp(mode, "lcd-picture")) bench_lcd_picture();
  } else {
    return usage();
  }
  printf("peak resident: %ld kB\n", peak_kb());
  return 0;
}
