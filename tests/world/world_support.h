// Recorders and fixtures shared by the world tests.
#ifndef WORLD_SUPPORT_H
#define WORLD_SUPPORT_H

#include <allegro.h>

#include <string>
#include <vector>

class CMap;

namespace wt {

// Random numbers. Scripted values are handed out first, in order; after
// them the C library's generator is used. Every draw is recorded.
void script_rand(const std::vector<int> &values);
size_t rand_script_left();
void clear_rand_script();
const std::vector<int> &rand_draws();
void clear_rand_draws();

// Lines the game logged.
std::vector<std::string> &log_lines();

// Temporary bitmaps: the next n create_bitmap calls fail.
void fail_create_bitmap(int n);
int live_bitmaps();

int start_level_calls();

// Samples started through the recording sound driver.
struct Played {
  const SAMPLE *sample;
  int volume, pan, freq;
};
std::vector<Played> &played();

// The fake graphics datafile's sheets: frames are filled with one colour
// each, floor frame f with 20 + f, wall frame f with 40 + f, sprite frame n
// with 60 + n (rows 0-23; the feet rows 24-31 are mask colour), item frame
// n with 100 + n (rows 0-15; rows 16-23 mask colour).
enum { FLOOR_COLOUR = 20, WALL_COLOUR = 40, SPRITE_COLOUR = 60, ITEM_COLOUR = 100 };
BITMAP *gfx_bitmap(int index);
const SAMPLE *sfx_sample(int index);

// A map whose tiles follow a picture, one string a row: '#' wall, '.' floor.
CMap *make_map(const std::vector<std::string> &picture, int level = 1);
// An open map: border walls, floor inside.
CMap *open_map(int w, int h);

// A memory bitmap whose masked blits and translucent sprites are recorded.
// With forward unset nothing is drawn and no clipping applies.
struct Draw {
  bool trans;
  int sx, sy, dx, dy, w, h;
  int colour;  // the first source pixel
};
BITMAP *make_recording_target(int w, int h, bool forward);
void destroy_recording_target(BITMAP *bmp);
std::vector<Draw> &draws();

// Back to an empty world and known globals.
void reset_world();

}  // namespace wt

#endif
