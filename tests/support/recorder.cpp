/*
 * Records the game's sound, music and log services as text events, in call order, on the shared
 * recorder() for tests to read back. play_sound also keeps the sound_volume of the moment, and
 * set_music_volume keeps the value it is given. poll_music counts polls, throws Runaway once
 * RUNAWAY_POLLS is passed, then runs any on_poll hook.
 */
#include "recorder.h"

#include <stdarg.h>
#include <stdio.h>

#include "game.h"

// Keeps whole events, id and position included; rfind from position 0 is a prefix test.
std::vector<std::string> Recorder::sounds() const {
  std::vector<std::string> s;
  for (const std::string &e : events)
    if (e.rfind("sound ", 0) == 0)
      s.push_back(e);
  return s;
}

// Drops the four-character "log " prefix, leaving the formatted text.
std::vector<std::string> Recorder::logs() const {
  std::vector<std::string> s;
  for (const std::string &e : events)
    if (e.rfind("log ", 0) == 0)
      s.push_back(e.substr(4));
  return s;
}

int Recorder::count(const std::string &event) const {
  int n = 0;
  for (const std::string &e : events)
    n += e == event;
  return n;
}

double music_vol = 0.5;

void play_sound(int id, int x, int y) {
  recorder().events.push_back("sound " + std::to_string(id) + " " + std::to_string(x) + " " +
                              std::to_string(y));
  recorder().sound_volumes.push_back(sound_volume);
}

void log(const char *format, ...) {
  char line[256];
  va_list ap;
  va_start(ap, format);
  // Text past 255 characters is cut off by vsnprintf.
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  recorder().events.push_back(std::string("log ") + line);
}

void play_music(int track, int order) {
  recorder().events.push_back("play_music " + std::to_string(track) + " " +
                              std::to_string(order));
}

void stop_music() { recorder().events.push_back("stop_music"); }

void set_music_volume(double v) {
  recorder().events.push_back("music_volume");
  recorder().music_volumes.push_back(v);
}

void poll_music() {
  Recorder &r = recorder();
  r.polls++;
  // Checked before on_poll, so the poll that passes the limit throws without running the hook.
  if (r.polls > RUNAWAY_POLLS)
    throw Runaway();
  if (r.on_poll)
    r.on_poll(r.polls);
}
