// The music box: the sound datafile's module played into an audio stream.
#ifndef SOUNDBOX_H
#define SOUNDBOX_H

extern double music_vol;

void init_soundbox();
void play_music(int track, int order);
void poll_music();
void stop_music();
void set_music_volume(double volume);

#endif
