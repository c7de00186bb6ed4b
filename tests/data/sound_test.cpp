// The sound datafile: the music module as the music box plays it, and the
// seven samples of the sound ids.
#include <gtest/gtest.h>

#include <aldumb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "data_support.h"

namespace {

TEST(SoundFile, LoadsOnlyUnderThePassword) {
  DATAFILE *d = load_game_datafile("sfx.dat", QUILLMOOR_DATA_PASSWORD);
  ASSERT_NE(d, nullptr);
  unload_datafile(d);
  EXPECT_EQ(load_game_datafile("sfx.dat", nullptr), nullptr);
  EXPECT_EQ(load_game_datafile("sfx.dat", "marble_on_sofa"), nullptr);
}

// One measurement of a sample, with each value given as a fraction of full scale.
struct Level {
  double peak = 0, rms = 0, mean = 0;  // of full scale
};

// Sample data is unsigned: 16-bit values are centred on 32768 and 8-bit values on 128, both mapped
// to [-1, 1). For example, 49152 maps to 0.5. Stereo doubles the count of interleaved values.
Level measure(const SAMPLE *s) {
  Level l;
  double sum = 0;
  long n = s->len * (s->stereo ? 2 : 1);
  for (long i = 0; i < n; i++) {
    double v;
    if (s->bits == 16) v = (((const uint16_t *)s->data)[i] - 32768) / 32768.0;
    else v = (((const uint8_t *)s->data)[i] - 128) / 128.0;
    l.peak = std::max(l.peak, std::fabs(v));
    sum += v * v;
    l.mean += v;
  }
  l.rms = std::sqrt(sum / n);
  l.mean /= n;
  return l;
}

TEST(SoundFile, SamplesAreShortAudibleAndUnclipped) {
  DATAFILE *sfx = load_game_datafile("sfx.dat", QUILLMOOR_DATA_PASSWORD);
  ASSERT_NE(sfx, nullptr);
  const struct {
    int id;
    const char *name;  // dat sorts by name: the number keeps the id
    double longest;  // seconds
  } table[] = {{1, "01_GROAN_WAV", 2},      {2, "02_THROW_WAV", 2},
               {3, "03_GAME_OVER_WAV", 4},  {4, "04_HIGH_SCORE_WAV", 4},
               {5, "05_LEVEL_COMPLETE_WAV", 2}, {6, "06_CONTACT_WAV", 2},
               {7, "07_BRAIN_HIT_WAV", 2}};
  for (const auto &t : table) {
    SCOPED_TRACE(t.name);
    EXPECT_STREQ(get_datafile_property(&sfx[t.id], DAT_NAME), t.name);
    ASSERT_EQ(sfx[t.id].type, DAT_SAMPLE);
    const SAMPLE *s = (const SAMPLE *)sfx[t.id].dat;
    // len counts frames per channel, so 22050 frames at 22050 Hz last one second.
    double seconds = double(s->len) / s->freq;
    EXPECT_GE(seconds, 0.1);
    EXPECT_LT(seconds, t.longest);
    Level l = measure(s);
    EXPECT_GT(l.rms, 0.02) << "too quiet";
    EXPECT_GT(l.peak, 0.5) << "not normalised";
    EXPECT_LT(l.peak, 0.99) << "clips";
    // The mean is the DC offset; it must stay within 1% of full scale.
    EXPECT_LT(std::fabs(l.mean), 0.01) << "off centre: it clicks and loses headroom";
  }
  // Index 8 must be the terminator: the file holds the module plus the seven samples.
  EXPECT_EQ(sfx[8].type, DAT_END);
  unload_datafile(sfx);
}

// Called when the song would start over. It sets the flag, and its nonzero return stops rendering.
int looped(void *flag) {
  *(int *)flag = 1;
  return 1;  // stop rendering there
}

// Played as the music box plays it: registered for "MOD ", rendered in
// stereo at 44100 Hz, until the song would start over.
TEST(SoundFile, MusicPlaysOverAMinuteOfStereoBeforeItLoops) {
  start_allegro();
  dumb_register_dat_mod(DAT_ID('M', 'O', 'D', ' '));
  DATAFILE *sfx = load_game_datafile("sfx.dat", QUILLMOOR_DATA_PASSWORD);
  ASSERT_NE(sfx, nullptr);
  ASSERT_EQ(sfx[0].type, DAT_ID('M', 'O', 'D', ' '));
  EXPECT_STREQ(get_datafile_property(&sfx[0], DAT_NAME), "00_MUSIC_MOD");
  DUH *duh = (DUH *)sfx[0].dat;
  ASSERT_NE(duh, nullptr);
  // Rendering starts at order 2, row 0, matching the start the test header says the music box
  // uses.
  DUH_SIGRENDERER *sr = dumb_it_start_at_order(duh, 2, 0);
  ASSERT_NE(sr, nullptr);
  int loop = 0;
  dumb_it_set_loop_callback(duh_get_it_sigrenderer(sr), looped, &loop);

  const long rate = 44100;
  // One second of interleaved 16-bit stereo: 2 × 44100 shorts.
  std::vector<short> buf(rate * 2);
  long seconds = 0;
  double side = 0;
  int loudest = 0;
  // Capped at 300 seconds in case the loop callback never fires.
  while (!loop && seconds < 300) {
    // Each call asks for one second. A shorter return means rendering stopped, and that partial
    // second is left unmeasured.
    long got = duh_render(sr, 16, 0, 1.0f, 65536.0f / rate, rate, buf.data());
    if (got < rate) break;
    double sum = 0;
    for (long i = 0; i < got; i++) {
      double l = buf[2 * i] / 32768.0, r = buf[2 * i + 1] / 32768.0;
      sum += l * l + r * r;
      loudest = std::max({loudest, std::abs(int(buf[2 * i])), std::abs(int(buf[2 * i + 1]))});
      side += std::fabs(l - r);
    }
    // The RMS over both channels of each full second must stay above 0.01.
    EXPECT_GT(std::sqrt(sum / (2 * got)), 0.01) << "silent in second " << seconds;
    seconds++;
  }
  EXPECT_TRUE(loop) << "never loops";
  EXPECT_GE(seconds, 60);
  // The mean absolute left-minus-right difference per frame must exceed 0.005 of full scale.
  EXPECT_GT(side / (seconds * rate), 0.005) << "the two channels are the same";
  // 32767 is the largest value a short can hold, so reaching it means the output clipped.
  EXPECT_LT(loudest, 32767) << "clips at full volume";
  duh_end_sigrenderer(sr);
  unload_datafile(sfx);
}

}  // namespace
