// Fingerprints of what the measured scenes do, step by step: the frame, the
// screen, the world and the random draws. Printed before and after a change
// to the code they run, they must match line for line.
#include "scene.h"

#include <allegro.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CActor.h"
#include "CItem.h"
#include "CMap.h"
#include "game.h"
#include "gp2x_sim.h"
#include "level.h"

namespace {

struct Fnv {
  uint64_t h = 1469598103934665603ull;
  void add(const void *p, size_t n) {
    const unsigned char *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 1099511628211ull;
  }
  template <class T> void add(const T &v) { add(&v, sizeof v); }
};

uint64_t bitmap_hash(BITMAP *b) {
  Fnv f;
  for (int y = 0; y < b->h; y++) f.add(b->line[y], size_t(b->w));
  return f.h;
}

uint64_t world_hash() {
  Fnv f;
  for (ISortable *s : actors) {
    CActor *a = static_cast<CActor *>(s);
    f.add(a->x); f.add(a->y); f.add(a->type); f.add(a->vx); f.add(a->vy);
    f.add(a->mapRow); f.add(a->direction); f.add(a->animFrame); f.add(a->goalX);
    f.add(a->goalY); f.add(a->searchRange); f.add(a->brains); f.add(a->infected);
    f.add(a->cured); f.add(a->immunity);
  }
  for (ISortable *s : items) {
    CItem *it = static_cast<CItem *>(s);
    f.add(it->x); f.add(it->y); f.add(it->z); f.add(it->type); f.add(it->life);
    f.add(it->mapRow); f.add(it->animFrame);
  }
  int g[] = {score, level, brain_time, brain_level, game_over, level_complete, bonus,
             tick_count, zombie_count, actor_count, show_map};
  f.add(g, sizeof g);
  f.add(sound_box, sizeof sound_box);
  return f.h;
}

uint64_t file_hash(const char *path) {
  Fnv f;
  FILE *in = fopen(path, "rb");
  if (!in) return 0;
  int c;
  while ((c = fgetc(in)) != EOF) f.add(static_cast<unsigned char>(c));
  fclose(in);
  return f.h;
}

void run(const char *name, void (*step)(), int steps) {
  for (int i = 0; i < steps; i++) {
    step();
    printf("%s %2d frame %016llx screen %016llx world %016llx\n", name, i,
           (unsigned long long)bitmap_hash(swap_screen), (unsigned long long)bitmap_hash(screen),
           (unsigned long long)world_hash());
  }
  // The next draw tells whether the steps drew as many numbers.
  printf("%s next rand %d\n", name, rand());
}

// Level 1 with figures and items on the map's edges and in its corners,
// the camera at the bottom right, where the see-through wall row shows.
void build_edge_scene() {
  build_plain_scene();
  const int W = 16 * gameMap->width, H = 16 * gameMap->height;
  const int spots[][2] = {{0, 0}, {W - 1, 0}, {0, H - 1}, {W - 1, H - 1}, {-15, 40},
                             {W - 8, 60}, {50, -15}, {90, H - 4}, {W + 3, H + 3}};
  int k = 0;
  for (auto &p : spots) {
    CActor *a = spawn_actor(0, 0, k % 2 ? CActor::ZOMBIE : CActor::HUMAN);
    a->x = p[0];
    a->y = p[1];
    actors.push_back(a);
    CItem *it = new CItem(k % 3 ? CItem::BRAIN : CItem::BRAIN_PACK);
    it->setFrames((BITMAP *)gfx[10].dat, it->type == CItem::BRAIN_PACK ? 8 : 4 * it->type);
    it->x = p[0] + 3;
    it->y = p[1] - 2;
    items.push_back(it);
    k++;
  }
  player->x = W - 40;
  player->y = H - 40;
  gp2x_sim_set_button(GP2X_SIM_L, 1);
}

}  // namespace

int digest_main() {
  start_game_quietly();
  build_worst_scene();
  run("worst", bench_worst_step, SCENE_STEPS);
  build_plain_scene();
  run("plain", bench_plain_step, SCENE_STEPS);
  build_edge_scene();
  run("edges", bench_worst_step, 20);
  printf("log %016llx\n", (unsigned long long)file_hash("log.txt"));
  return 0;
}
