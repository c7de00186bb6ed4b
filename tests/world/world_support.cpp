// Recorders and fixtures shared by the world tests.
#include "world_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "CActor.h"
#include "CMap.h"
#include "CTile.h"
#include "game.h"
#include "level.h"

namespace wt {
void make_fake_data();
DATAFILE *fake_gfx_data();
DATAFILE *fake_sfx_data();
}  // namespace wt

namespace {

// Values queued by script_rand. They are taken from the front before the real generator is used.
std::deque<int> rand_script;
// Every value the game received from rand, scripted or not.
std::vector<int> rand_record;
std::vector<std::string> logged;
// How many more create_bitmap calls will return null.
int bitmap_failures = 0;
// Only bitmaps made and destroyed through the wrappers below are counted. reset_world leaves this
// running, so tests compare before and after.
int bitmaps_live = 0;
int level_starts = 0;
std::vector<wt::Played> started;

// The recording sound driver: what play_sample hands to its voice.
wt::Played voice_state[DIGI_VOICES];

#define RECORDER_ID AL_ID('R', 'E', 'C', ' ')

int rec_detect(int) { return TRUE; }
// Stores the requested voice count on the driver and reports success.
int rec_init(int, int voices) {
  digi_driver->voices = voices;
  return 0;
}
void rec_exit(int) {}
int rec_mixer_volume(int) { return 0; }
int rec_get_mixer_volume() { return 255; }
int rec_buffer_size() { return 0; }
// -1 marks volume, pan and frequency as not yet set for this sample.
void rec_init_voice(int v, const SAMPLE *s) { voice_state[v] = {s, -1, -1, -1}; }
void rec_voice(int) {}
// The snapshot is taken at start, so played() holds the settings the sample started with.
void rec_start_voice(int v) { started.push_back(voice_state[v]); }
void rec_loop_voice(int, int) {}
int rec_get_position(int) { return -1; }
void rec_set_position(int, int) {}
int rec_get_volume(int v) { return voice_state[v].volume; }
void rec_set_volume(int v, int vol) { voice_state[v].volume = vol; }
void rec_ramp(int, int, int) {}
int rec_get_frequency(int v) { return voice_state[v].freq; }
void rec_set_frequency(int v, int f) { voice_state[v].freq = f; }
int rec_get_pan(int v) { return voice_state[v].pan; }
void rec_set_pan(int v, int p) { voice_state[v].pan = p; }
void rec_effect(int, int, int) {}

// A positional initialiser, so the order must follow the DIGI_DRIVER fields of the Allegro headers
// in use. Slots the recorder does not need get no-op functions.
DIGI_DRIVER recorder = {
    RECORDER_ID, "recorder", "recorder", "recorder", 0, 0, 16, 16,
    rec_detect, rec_init, rec_exit, rec_mixer_volume, rec_get_mixer_volume,
    nullptr, nullptr, rec_buffer_size,
    rec_init_voice, rec_voice, rec_start_voice, rec_voice, rec_loop_voice,
    rec_get_position, rec_set_position,
    rec_get_volume, rec_set_volume, rec_ramp, rec_voice,
    rec_get_frequency, rec_set_frequency, rec_ramp, rec_voice,
    rec_get_pan, rec_set_pan, rec_ramp, rec_voice,
    rec_effect, rec_effect, rec_effect,
    0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// The list ends with a zero entry. install_sound looks RECORDER_ID up in it.
_DRIVER_INFO recorder_list[] = {{RECORDER_ID, &recorder, TRUE}, {0, nullptr, 0}};
_DRIVER_INFO *recorder_drivers() { return recorder_list; }

// The recording target.
GFX_VTABLE recording_vtable;
GFX_VTABLE forwarding_vtable;
// Taken from the first recording target, then used to forward drawing and to restore targets
// before they are freed.
GFX_VTABLE *plain_vtable = nullptr;
std::vector<wt::Draw> recorded;

void rec_masked_blit(BITMAP *src, BITMAP *dst, int sx, int sy, int dx, int dy, int w, int h) {
  // The colour is the first source pixel. Each frame is filled with one colour, so this tells
  // frames apart.
  recorded.push_back({false, sx, sy, dx, dy, w, h, getpixel(src, sx, sy)});
  if (dst->vtable == &forwarding_vtable)
    plain_vtable->masked_blit(src, dst, sx, sy, dx, dy, w, h);
}

void rec_trans_sprite(BITMAP *dst, BITMAP *sprite, int x, int y) {
  // A see-through sprite is drawn from its own origin, so the source position is recorded as 0, 0.
  recorded.push_back({true, 0, 0, x, y, sprite->w, sprite->h, getpixel(sprite, 0, 0)});
  if (dst->vtable == &forwarding_vtable)
    plain_vtable->draw_trans_sprite(dst, sprite, x, y);
}

class WorldEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // No system driver is used, and the depth is 8-bit so colour-map blending applies. The driver
    // list must be replaced before install_sound, or the recorder's id would not be found.
    ASSERT_EQ(0, install_allegro(SYSTEM_NONE, &errno, atexit));
    set_color_depth(8);
    system_driver->digi_drivers = recorder_drivers;
    ASSERT_EQ(0, install_sound(RECORDER_ID, MIDI_NONE, nullptr)) << allegro_error;
    wt::make_fake_data();
    gfx = wt::fake_gfx_data();
    sfx = wt::fake_sfx_data();
  }
};

::testing::Environment *const world_environment =
    ::testing::AddGlobalTestEnvironment(new WorldEnvironment);

}  // namespace

extern "C" {

int __real_rand(void);
// Calls to rand reach this through the linker's --wrap. Scripted values go first, then the real
// generator, and every result is recorded.
int __wrap_rand(void) {
  int v;
  if (!rand_script.empty()) {
    v = rand_script.front();
    rand_script.pop_front();
  } else {
    v = __real_rand();
  }
  rand_record.push_back(v);
  return v;
}

// Wraps the mangled name of log(const char*, ...). The formatted line is cut to 511 characters and
// kept.
void __wrap__Z3logPKcz(const char *format, ...) {
  char line[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  logged.push_back(line);
}

// start_level is only counted, never run.
void __wrap__Z11start_levelv(void) { level_starts++; }

BITMAP *__real_create_bitmap(int w, int h);
// While failures remain, returns null without allocating. Only bitmaps actually made are counted.
BITMAP *__wrap_create_bitmap(int w, int h) {
  if (bitmap_failures > 0) {
    bitmap_failures--;
    return nullptr;
  }
  BITMAP *b = __real_create_bitmap(w, h);
  if (b)
    bitmaps_live++;
  return b;
}

void __real_destroy_bitmap(BITMAP *b);
// A null pointer leaves the count alone.
void __wrap_destroy_bitmap(BITMAP *b) {
  if (b)
    bitmaps_live--;
  __real_destroy_bitmap(b);
}

}  // extern "C"

namespace wt {

void script_rand(const std::vector<int> &values) {
  // Appends, so new values queue behind any left from earlier scripts.
  rand_script.insert(rand_script.end(), values.begin(), values.end());
}
size_t rand_script_left() { return rand_script.size(); }
void clear_rand_script() { rand_script.clear(); }
const std::vector<int> &rand_draws() { return rand_record; }
void clear_rand_draws() { rand_record.clear(); }

std::vector<std::string> &log_lines() { return logged; }

void fail_create_bitmap(int n) { bitmap_failures = n; }
int live_bitmaps() { return bitmaps_live; }
int start_level_calls() { return level_starts; }
std::vector<Played> &played() { return started; }

// Builds a real map, which uses random draws and logs, then overwrites every cell. Each row is
// expected to be as wide as the first. Walls get frame 1 on sheet 15, floors frame 0 on sheet 14.
CMap *make_map(const std::vector<std::string> &picture, int level) {
  int h = (int)picture.size();
  int w = (int)picture[0].size();
  CMap *m = new CMap(w, h, gfx_bitmap(14), gfx_bitmap(15), level);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      CTile *t = m->tiles[x][y];
      bool wall = picture[y][x] == '#';
      t->solid = wall ? 1 : 0;
      t->frame = wall ? 1 : 0;
      t->bitmap = wall ? gfx_bitmap(15) : gfx_bitmap(14);
    }
  }
  return m;
}

CMap *open_map(int w, int h) {
  std::vector<std::string> picture;
  for (int y = 0; y < h; y++) {
    std::string row(w, '.');
    row.front() = row.back() = '#';
    if (y == 0 || y == h - 1)
      row.assign(w, '#');
    picture.push_back(row);
  }
  return make_map(picture);
}

BITMAP *make_recording_target(int w, int h, bool forward) {
  BITMAP *b = create_bitmap(w, h);
  clear_to_color(b, 0);
  // Both custom tables start as copies of the plain memory-bitmap table. They differ only in which
  // pointer the recorders compare against to decide whether to forward.
  if (!plain_vtable) {
    plain_vtable = b->vtable;
    recording_vtable = *plain_vtable;
    recording_vtable.masked_blit = rec_masked_blit;
    recording_vtable.draw_trans_sprite = rec_trans_sprite;
    forwarding_vtable = recording_vtable;
  }
  b->vtable = forward ? &forwarding_vtable : &recording_vtable;
  if (!forward) {
    // Nothing is drawn, so the game's coordinates reach the recorder as given.
    b->cl = b->ct = -100000;
    b->cr = b->cb = 100000;
  }
  recorded.clear();
  return b;
}

void destroy_recording_target(BITMAP *b) {
  // The plain table and a normal clip rectangle go back before freeing, so the bitmap is destroyed
  // as an ordinary memory bitmap.
  b->vtable = plain_vtable;
  set_clip_rect(b, 0, 0, b->w - 1, b->h - 1);
  destroy_bitmap(b);
}

std::vector<Draw> &draws() { return recorded; }

void reset_world() {
  // clean_up_game runs first, then the guards and globals get the values the tests assume.
  // srand(1) makes unscripted draws the same in every run.
  clean_up_game();
  for (int &g : sound_box)
    g = 0;
  game_state = 0;
  level = 0;
  sound_volume = 150;
  game_count = 0;
  rand_script.clear();
  rand_record.clear();
  logged.clear();
  started.clear();
  bitmap_failures = 0;
  srand(1);
}

}  // namespace wt
