// Recorded stand-ins for the services that the play and screen units call:
// the sound effects, the music box and the log. Each call is one event, in
// order: "sound 2 0 0" (id, x, y), "play_music 0 0", "stop_music",
// "music_volume", "log <text>".
#ifndef TESTS_SUPPORT_RECORDER_H
#define TESTS_SUPPORT_RECORDER_H

#include <functional>
#include <string>
#include <vector>

struct Recorder {
  std::vector<std::string> events;
  std::vector<int> sound_volumes;     // sound_volume at each play_sound
  std::vector<double> music_volumes;  // each set_music_volume
  int polls = 0;                      // poll_music
  std::function<void(int poll)> on_poll;  // runs inside poll_music

  std::vector<std::string> sounds() const;
  std::vector<std::string> logs() const;  // the texts of the log events
  int count(const std::string &event) const;
};

// The test program's record, which the stand-ins write to.
Recorder &recorder();

// Thrown by poll_music when a loop or a wait never ends.
struct Runaway {};
const int RUNAWAY_POLLS = 100000;

#endif
