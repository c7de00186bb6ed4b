// Sound effects: one sample of the sound datafile for a world position.
#include <cstdlib>

#include "CActor.h"
#include "game.h"

void play_sound(int id, int x, int y) {
  if (sound_volume == 0)
    return;
  if (sound_box[id] > 0 && game_state == 2)
    return;
  // Raised before the distance test: a silent call blocks the id as well.
  sound_box[id] += 30;

  SAMPLE *sample = (SAMPLE *)sfx[id].dat;
  if (!player) {
    int freq = 900 + rand() % 200;
    play_sample(sample, sound_volume, 128, freq, 0);
    return;
  }

  int dx = x - int(player->x);
  int dy = y - int(player->y);
  int d = dx * dx + dy * dy;
  if (d > 64000)
    return;

  int volume = sound_volume * (64000 - d) / 64000;
  int pan = 127 + (128 * dx) / 200;
  if (pan < 0)
    pan = 0;
  if (pan > 255)
    pan = 255;
  int freq = 900 + rand() % 200;
  play_sample(sample, volume, pan, freq, 0);
}
