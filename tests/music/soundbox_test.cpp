// The music box over a sound driver of the test's own, whose voices show
// what the player's audio stream holds and let the test say how far each
// voice has played. The music is a small module made here in memory.
#include <aldumb.h>
#include <allegro.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "game.h"

namespace {

// --- the sound driver ------------------------------------------------------

const int VOICES = 8;
struct Voice {
  const SAMPLE *sample = nullptr;
  bool started = false;
  int position = 0;
};
Voice voices[VOICES];

void v_init(int v, const SAMPLE *s) { voices[v] = Voice{s, false, 0}; }
void v_release(int v) { voices[v] = Voice(); }
void v_start(int v) { voices[v].started = true; }
void v_stop(int v) { voices[v].started = false; }
int v_position(int v) { return voices[v].started ? voices[v].position : -1; }
void v_noop1(int) {}
void v_noop2(int, int) {}
void v_noop3(int, int, int) {}
int v_get(int) { return 0; }

DIGI_DRIVER test_digi() {
  DIGI_DRIVER d{};
  d.id = AL_ID('T', 'E', 'S', 'T');
  d.name = d.desc = d.ascii_name = "test";
  d.voices = VOICES;
  d.max_voices = VOICES;
  d.init_voice = v_init;
  d.release_voice = v_release;
  d.start_voice = v_start;
  d.stop_voice = v_stop;
  d.loop_voice = v_noop2;
  d.get_position = v_position;
  d.set_position = v_noop2;
  d.get_volume = v_get;
  d.set_volume = v_noop2;
  d.ramp_volume = v_noop3;
  d.stop_volume_ramp = v_noop1;
  d.get_frequency = v_get;
  d.set_frequency = v_noop2;
  d.sweep_frequency = v_noop3;
  d.stop_frequency_sweep = v_noop1;
  d.get_pan = v_get;
  d.set_pan = v_noop2;
  d.sweep_pan = v_noop3;
  d.stop_pan_sweep = v_noop1;
  d.set_echo = v_noop3;
  d.set_tremolo = v_noop3;
  d.set_vibrato = v_noop3;
  return d;
}
DIGI_DRIVER driver = test_digi();

// --- the module --------------------------------------------------------------

void put_be16(std::vector<char> &m, size_t at, int v) {
  m[at] = static_cast<char>(v >> 8);
  m[at + 1] = static_cast<char>(v);
}

// Four channels, one pattern, one looped 64-byte square wave; a note at the
// first row and another, higher one, half-way down.
std::vector<char> make_mod() {
  std::vector<char> m(1084 + 1024 + 64, 0);
  memcpy(&m[0], "test tune", 9);
  for (int s = 0; s < 31; s++) {
    size_t h = 20 + 30 * s;
    if (s == 0) {
      put_be16(m, h + 22, 32);  // length in words
      m[h + 25] = 64;           // volume
      put_be16(m, h + 26, 0);   // loop start
      put_be16(m, h + 28, 32);  // loop length
    } else {
      put_be16(m, h + 28, 1);
    }
  }
  m[950] = 1;
  m[951] = 127;
  memcpy(&m[1080], "M.K.", 4);
  auto note = [&](int row, int period) {
    size_t at = 1084 + row * 16;
    m[at] = static_cast<char>(period >> 8);
    m[at + 1] = static_cast<char>(period & 0xFF);
    m[at + 2] = 0x10;  // sample 1
  };
  note(0, 428);
  note(32, 214);
  for (int i = 0; i < 64; i++) m[1084 + 1024 + i] = i < 32 ? 100 : -100;
  return m;
}

DUH *load_module() {
  static std::vector<char> bytes = make_mod();
  DUMBFILE *f = dumbfile_open_memory(bytes.data(), static_cast<long>(bytes.size()));
  DUH *d = dumb_read_mod(f);
  dumbfile_close(f);
  return d;
}

struct Sound : ::testing::Environment {
  DIGI_DRIVER *none = nullptr;
  void SetUp() override {
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
    ASSERT_EQ(install_sound(DIGI_NONE, MIDI_NONE, nullptr), 0);
    none = digi_driver;
    digi_driver = &driver;
  }
  void TearDown() override { digi_driver = none; }
};
const auto *const env = ::testing::AddGlobalTestEnvironment(new Sound);

DATAFILE test_sfx[] = {{nullptr, DAT_ID('M', 'O', 'D', ' '), 0, nullptr},
                       {nullptr, DAT_END, 0, nullptr}};

// --- watching the voices ------------------------------------------------------

const int FRAMES = 4096;  // one buffer of the player

int voice_in_use() {
  int found = -1;
  for (int v = 0; v < VOICES; v++)
    if (voices[v].sample) {
      EXPECT_EQ(found, -1) << "more than one voice";
      found = v;
    }
  return found;
}

// Half h of the stream's sample: 0 the first buffer, 1 the second.
std::vector<uint16_t> half(int h) {
  int v = voice_in_use();
  if (v < 0) return {};
  const uint16_t *p = static_cast<const uint16_t *>(voices[v].sample->data);
  return std::vector<uint16_t>(p + h * FRAMES * 2, p + (h + 1) * FRAMES * 2);
}

// Silent within the last bit, which the player's rounding may leave.
bool silent(const std::vector<uint16_t> &buf) {
  for (uint16_t s : buf)
    if (s < 0x7FFF || s > 0x8001) return false;
  return true;
}

std::string read_log() {
  std::string text;
  FILE *f = fopen("log.txt", "rb");
  if (!f) return text;
  int c;
  while ((c = fgetc(f)) != EOF) text += static_cast<char>(c);
  fclose(f);
  return text;
}

class MusicBox : public ::testing::Test {
 protected:
  void SetUp() override {
    init_soundbox();
    test_sfx[0].dat = module_ = load_module();
    ASSERT_NE(module_, nullptr);
    sfx = test_sfx;
  }
  void TearDown() override {
    stop_music();
    unload_duh(module_);
    sfx = nullptr;
  }
  DUH *module_ = nullptr;
};

}  // namespace

TEST_F(MusicBox, InitSetsTheQualityAndTheVolume) {
  music_vol = 0.9;
  dumb_resampling_quality = 0;
  dumb_it_max_to_mix = 1;
  init_soundbox();
  EXPECT_EQ(music_vol, 0.5);
  EXPECT_EQ(dumb_resampling_quality, 4);
  EXPECT_EQ(dumb_it_max_to_mix, 128);
}

TEST_F(MusicBox, AStartRendersTheFirstBufferAtOnceAndPollsRenderWhenABufferIsFree) {
  play_music(0, 0);
  int v = voice_in_use();
  ASSERT_GE(v, 0);
  EXPECT_TRUE(voices[v].started);
  EXPECT_FALSE(silent(half(0)));
  EXPECT_TRUE(silent(half(1)));

  poll_music();  // the second buffer is free
  EXPECT_FALSE(silent(half(1)));
  std::vector<uint16_t> first = half(0), second = half(1);
  poll_music();  // none is free while the first plays
  EXPECT_EQ(half(0), first);
  EXPECT_EQ(half(1), second);

  voices[v].position = FRAMES;  // the first has been played
  poll_music();
  EXPECT_NE(half(0), first);
  EXPECT_EQ(half(1), second);
}

TEST_F(MusicBox, ASecondStartRestartsWithOnePlayer) {
  play_music(0, 0);
  const std::vector<uint16_t> opening = half(0);
  poll_music();
  ASSERT_NE(half(1), opening);  // the music moves on
  voices[voice_in_use()].position = FRAMES;
  poll_music();

  play_music(0, 0);
  int v = voice_in_use();  // the old player's voice is gone
  ASSERT_GE(v, 0);
  EXPECT_EQ(half(0), opening);
}

TEST_F(MusicBox, AnotherTrackChangesNothing) {
  play_music(0, 0);
  int v = voice_in_use();
  const SAMPLE *stream = voices[v].sample;
  std::vector<uint16_t> first = half(0), second = half(1);
  play_music(1, 0);
  play_music(-1, 0);
  EXPECT_EQ(voice_in_use(), v);
  EXPECT_EQ(voices[v].sample, stream);
  EXPECT_EQ(half(0), first);
  EXPECT_EQ(half(1), second);
  poll_music();  // and it goes on
  EXPECT_FALSE(silent(half(1)));

  stop_music();
  play_music(1, 0);
  EXPECT_EQ(voice_in_use(), -1);
}

TEST_F(MusicBox, TheVolumeChangesThePlayerNotTheSetting) {
  music_vol = 0.5;
  play_music(0, 0);
  EXPECT_FALSE(silent(half(0)));
  set_music_volume(0.0);
  EXPECT_EQ(music_vol, 0.5);
  poll_music();  // the player's click removal lets the sound die away here
  voices[voice_in_use()].position = FRAMES;
  poll_music();
  EXPECT_TRUE(silent(half(0)));

  // Without a player the volume is not remembered: a start uses music_vol.
  stop_music();
  music_vol = 0.0;
  set_music_volume(0.1);
  play_music(0, 0);
  ASSERT_GE(voice_in_use(), 0);  // a player is made at volume 0 too
  EXPECT_TRUE(silent(half(0)));
  EXPECT_EQ(music_vol, 0.0);
}

TEST_F(MusicBox, StoppingFreesThePlayerAndMayBeRepeated) {
  stop_music();
  play_music(0, 0);
  ASSERT_GE(voice_in_use(), 0);
  stop_music();
  EXPECT_EQ(voice_in_use(), -1);
  stop_music();
  poll_music();
  set_music_volume(1.0);
  EXPECT_EQ(voice_in_use(), -1);
}

TEST_F(MusicBox, AStartWithoutAPlayerLogsOneLineAndStaysSilent) {
  const std::string line = "  *** failed eto ncapsulate sig renderer\n";

  // No renderer: the object is no module.
  remove("log.txt");
  test_sfx[0].dat = nullptr;
  play_music(0, 0);
  EXPECT_EQ(read_log(), line);
  EXPECT_EQ(voice_in_use(), -1);
  poll_music();
  set_music_volume(0.3);
  stop_music();
  EXPECT_EQ(voice_in_use(), -1);

  // No audio stream: every voice of the library is taken.
  test_sfx[0].dat = module_;
  SAMPLE *dummy = create_sample(16, 1, 44100, 16);
  std::vector<int> taken;
  for (int v; (v = allocate_voice(dummy)) >= 0;) taken.push_back(v);
  const std::vector<Voice> before(voices, voices + VOICES);
  remove("log.txt");
  play_music(0, 0);
  EXPECT_EQ(read_log(), line);
  poll_music();
  for (int v = 0; v < VOICES; v++) EXPECT_EQ(voices[v].sample, before[v].sample) << v;
  for (int v : taken) deallocate_voice(v);
  destroy_sample(dummy);

  // Once a voice is free again, a start works.
  play_music(0, 0);
  EXPECT_GE(voice_in_use(), 0);
  EXPECT_EQ(read_log(), line);
}
