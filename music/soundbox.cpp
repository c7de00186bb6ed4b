// The music box: the sound datafile's module, played by DUMB into an
// Allegro audio stream. At most one player exists at a time.
#include "soundbox.h"

#include <aldumb.h>

extern DATAFILE *sfx;
void log(const char *format, ...);

double music_vol = 0.5;

namespace {
AL_DUH_PLAYER *dp = nullptr;
DUH *duh = nullptr;
DUH_SIGRENDERER *sr = nullptr;
}  // namespace

void init_soundbox() {
  dumb_register_packfiles();
  // The quick loader: no run-through of the song at load. The run-through
  // only finds the song's length and the half-minute seek points that a
  // start at a time uses; a start at an order needs neither, and a song of
  // nested pattern loops never ends it.
  dumb_register_dat_mod_quick(DAT_ID('M', 'O', 'D', ' '));
  dumb_resampling_quality = 4;
  dumb_it_max_to_mix = 128;
  music_vol = 0.5;
}

void play_music(int track, int order) {
  if (track != 0) return;
  duh = static_cast<DUH *>(sfx[0].dat);
  if (dp) {
    al_stop_duh(dp);
    dp = nullptr;
  }
  sr = dumb_it_start_at_order(duh, 2, order);
  dp = al_duh_encapsulate_sigrenderer(sr, static_cast<float>(music_vol), 4096, 44100);
  if (dp) {
    al_poll_duh(dp);
    return;
  }
  duh_end_sigrenderer(sr);
  dp = nullptr;
  log("  *** failed eto ncapsulate sig renderer");
}

void poll_music() {
  if (dp) al_poll_duh(dp);
}

void stop_music() {
  if (!dp) return;
  al_stop_duh(dp);
  dp = nullptr;
}

void set_music_volume(double volume) {
  if (dp) al_duh_set_volume(dp, static_cast<float>(volume));
}
