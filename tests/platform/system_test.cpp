// The handheld's system driver installed on the simulated console: its
// register mappings, failures, driver lists, keyboard and signal handling;
// and how the console reports sound that cannot be installed.
#include "death_style.h"
#include "platform_fixture.h"

#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace {

class Gp2xSystem : public installed {};

gp2x_reg16 io16(int offset) { return gp2x_reg16(__allegro_linux_gp2x_gpio_16(offset)); }

TEST(Gp2xSystemInit, MappingFailuresLeaveNothingHeld) {
  struct fault_case {
    const char *fault;
    const char *error;
  } cases[] = {
    { "mem", "gp2x: failed to map GPIO region" },
    { "map-gpio", "gp2x: failed to map GPIO region" },
    { "map-blit", "gp2x: failed to map MMSP2 blit registers" },
  };
  for (const fault_case &c : cases) {
    SCOPED_TRACE(c.fault);
    gp2x_sim_reset();
    ASSERT_EQ(gp2x_sim_set_faults(c.fault), 0);
    sim_holdings before = sim_holdings::now();

    EXPECT_NE(install_library(), 0);
    EXPECT_STREQ(allegro_error, c.error);
    EXPECT_EQ(sim_holdings::now(), before);
    EXPECT_EQ(__allegro_linux_gpio_base, nullptr);
    EXPECT_EQ(__allegro_linux_mmsp2_blit_base, nullptr);
    EXPECT_EQ(system_driver, nullptr);
  }
  gp2x_sim_set_faults("");
}

TEST(Gp2xSystemInit, InstallsOverTheConsoleAndGivesDevMemBackAtExit) {
  gp2x_sim_reset();
  sim_holdings before = sim_holdings::now();
  ASSERT_EQ(install_library(), 0) << allegro_error;
  EXPECT_EQ(system_driver, &system_linux);
  EXPECT_EQ(system_linux.gfx_drivers, get_gp2x_graphics_driver_list);
  EXPECT_EQ(system_linux.joystick_drivers, get_gp2x_joystick_driver_list);

  // The published bases reach the console's two blocks.
  ASSERT_NE(__allegro_linux_gpio_base, nullptr);
  ASSERT_NE(__allegro_linux_mmsp2_blit_base, nullptr);
  gp2x_sim_write(GP2X_IO_PHYS + 0x290C, 0x1234, 2);
  EXPECT_EQ(io16(0x290C).load(), 0x1234);
  gp2x_sim_write(GP2X_BLIT_PHYS + 0x24, 0xCAFE01, 4);
  EXPECT_EQ(gp2x_reg32(__allegro_linux_mmsp2_blit_base, 0x24).load(), 0xCAFE01u);

  // /dev/mem is held while installed; the two blocks stay mapped after.
  EXPECT_EQ(gp2x_sim_open_descriptors(), before.descriptors + 1);
  EXPECT_EQ(gp2x_sim_live_mappings(), before.mappings + 2);
  allegro_exit();
  EXPECT_EQ(gp2x_sim_open_descriptors(), before.descriptors);
  EXPECT_EQ(gp2x_sim_live_mappings(), before.mappings + 2);
}

TEST(Gp2xSystemInit, ExitWithAModeSetEndsTheModeFirst) {
  gp2x_sim_reset();
  sim_holdings before = sim_holdings::now();
  ASSERT_EQ(install_library(), 0) << allegro_error;
  set_color_depth(8);
  ASSERT_EQ(set_gfx_mode(GFX_AUTODETECT_FULLSCREEN, 320, 240, 0, 0), 0) << allegro_error;
  EXPECT_EQ(gp2x_sim_read(GP2X_IO_PHYS + 0x28DA, 2), 0x02ABu);

  allegro_exit();
  // The mode's exit still reached the registers; only the two register
  // blocks stay mapped.
  EXPECT_EQ(gp2x_sim_read(GP2X_IO_PHYS + 0x28DA, 2), 0x04ABu);
  EXPECT_EQ(gp2x_sim_read(GP2X_IO_PHYS + 0x0904, 2) & 0x0400, 0u);
  EXPECT_EQ(gp2x_sim_open_descriptors(), before.descriptors);
  EXPECT_EQ(gp2x_sim_live_mappings(), before.mappings + 2);
}

TEST_F(Gp2xSystem, DisplaySwitchingIsRefused) {
  struct { int mode; int result; } cases[] = {
    { SWITCH_NONE, 0 },
    { SWITCH_PAUSE, -1 },
    { SWITCH_AMNESIA, -1 },
    { SWITCH_BACKGROUND, -1 },
    { SWITCH_BACKAMNESIA, -1 },
  };
  for (auto c : cases)
    EXPECT_EQ(set_display_switch_mode(c.mode), c.result) << "mode " << c.mode;
}

TEST_F(Gp2xSystem, KeyboardInstallsButNeverReportsAKey) {
  EXPECT_EQ(install_keyboard(), 0);
  EXPECT_EQ(keyboard_driver, _linux_keyboard_driver_list[0].driver);
  EXPECT_STREQ(keyboard_driver->ascii_name, "Linux console keyboard");
  EXPECT_EQ(__al_linux_console_fd, -1);
  // Its reader was never handed to the background thread.
  EXPECT_EQ(__al_linux_std_drivers[STD_KBD], nullptr);

  gp2x_sim_set_button(GP2X_SIM_START, 1);
  rest(100);
  EXPECT_FALSE(keypressed());
  for (int k = 0; k < KEY_MAX; k++)
    ASSERT_EQ(key[k], 0) << "key " << k;
  remove_keyboard();
}

// Where a console descriptor does exist, its medium-raw key codes reach the
// library's key state.
TEST_F(Gp2xSystem, KeyboardReaderTakesConsoleKeyCodes) {
  int pipe_fd[2];
  ASSERT_EQ(pipe(pipe_fd), 0);
  __al_linux_console_fd = pipe_fd[0];
  ASSERT_EQ(install_keyboard(), 0);
  __al_linux_console_fd = -1;
  ASSERT_NE(__al_linux_std_drivers[STD_KBD], nullptr);

  struct key_case {
    unsigned char byte;     // kernel key number, bit 7 set for a release
    int code;
    int down;
    int shifts;             // KB_SHIFT_FLAG | KB_CTRL_FLAG expected after
  } cases[] = {
    { 30, KEY_A, 1, 0 },
    { 30 | 0x80, KEY_A, 0, 0 },
    { 103, KEY_UP, 1, 0 },
    { 28, KEY_ENTER, 1, 0 },
    { 57, KEY_SPACE, 1, 0 },
    { 1, KEY_ESC, 1, 0 },
    { 15, KEY_TAB, 1, 0 },
    { 42, KEY_LSHIFT, 1, KB_SHIFT_FLAG },
    { 97, KEY_RCONTROL, 1, KB_SHIFT_FLAG | KB_CTRL_FLAG },
    { 42 | 0x80, KEY_LSHIFT, 0, KB_CTRL_FLAG },
    { 97 | 0x80, KEY_RCONTROL, 0, 0 },
    { 103 | 0x80, KEY_UP, 0, 0 },
  };
  for (const key_case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    ASSERT_EQ(write(pipe_fd[1], &c.byte, 1), 1);
    // The background thread reads the console and sets key[] a moment
    // before key_shifts; wait for both, generously.
    auto settled = [&] {
      return (key[c.code] != 0) == (c.down != 0) &&
             (key_shifts & (KB_SHIFT_FLAG | KB_CTRL_FLAG)) == c.shifts;
    };
    for (int i = 0; i < 5000 && !settled(); i++)
      rest(1);
    EXPECT_EQ(key[c.code] != 0, c.down != 0);
    EXPECT_EQ(key_shifts & (KB_SHIFT_FLAG | KB_CTRL_FLAG), c.shifts);
  }

  // Removing the keyboard lets go of every key still down.
  EXPECT_TRUE(key[KEY_ENTER]);
  remove_keyboard();
  EXPECT_FALSE(key[KEY_ENTER]);
  EXPECT_EQ(__al_linux_std_drivers[STD_KBD], nullptr);
  close(pipe_fd[1]);
  close(pipe_fd[0]);
}

TEST_F(Gp2xSystem, GraphicsAutodetectionOffersOnlyTheHandheldDriver) {
  _DRIVER_INFO *list = system_driver->gfx_drivers();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0].id, AL_ID('G', 'P', '2', 'X'));
  EXPECT_EQ(list[0].driver, &gfx_gp2x);
  EXPECT_EQ(list[0].autodetect, TRUE);
  EXPECT_EQ(list[1].driver, nullptr);

  // With the handheld's device missing no other driver is tried: the
  // request fails with the handheld driver's own text.
  gp2x_sim_set_faults("fb0");
  set_color_depth(8);
  EXPECT_NE(set_gfx_mode(GFX_AUTODETECT_FULLSCREEN, 320, 240, 0, 0), 0);
  EXPECT_STREQ(allegro_error, "GP2X gfx driver failed to open /dev/fb0");
  gp2x_sim_set_faults("");

  ASSERT_EQ(set_gfx_mode(GFX_AUTODETECT_FULLSCREEN, 320, 240, 0, 0), 0) << allegro_error;
  EXPECT_EQ(gfx_driver, &gfx_gp2x);
  set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
}

TEST_F(Gp2xSystem, JoystickAutodetectionTriesTheHandheldDriverFirst) {
  _DRIVER_INFO *list = system_driver->joystick_drivers();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0].id, AL_ID('G', 'P', '2', 'X'));
  EXPECT_EQ(list[0].driver, &joystick_gp2x);
  EXPECT_EQ(list[0].autodetect, TRUE);
  EXPECT_EQ(list[1].id, 0);
  EXPECT_EQ(list[1].driver, &joystick_none);
  EXPECT_EQ(list[1].autodetect, TRUE);
  EXPECT_EQ(list[2].driver, nullptr);

  ASSERT_EQ(install_joystick(JOY_TYPE_AUTODETECT), 0);
  EXPECT_EQ(joystick_driver, &joystick_gp2x);
  remove_joystick();
}

// Sound that cannot be installed is one line of the console's, with the
// reason, and none of the host sound library's own: an OSS device that is
// not there, and (where the library has it) an ALSA device of no name ALSA
// knows, whose complaint the line gives.
TEST_F(Gp2xSystem, SoundThatCannotBeInstalledIsOneLineOfTheConsoles) {
  const struct {
    const char *what;
    int driver;
    const char *setting, *value;
    const char *line;
  } cases[] = {
    { "OSS", DIGI_OSS, "oss_driver", "/no-such-folder/dsp",
      "gp2x-sim: no sound: /no-such-folder/dsp: No such file or directory; "
      "the game plays without sound\n" },
#ifdef ALLEGRO_WITH_ALSADIGI
    { "ALSA", DIGI_ALSA, "alsa_device", "quillmoor_no_such_pcm",
      "gp2x-sim: no sound: Can not open card/pcm device (ALSA: Unknown PCM quillmoor_no_such_pcm); "
      "the game plays without sound\n" },
#endif
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    set_config_string("sound", c.setting, c.value);
    testing::internal::CaptureStderr();
    EXPECT_NE(install_sound(c.driver, MIDI_NONE, NULL), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
}

// The seven emergency signals.
const int trapped[] = { SIGABRT, SIGFPE, SIGILL, SIGSEGV, SIGTERM, SIGINT, SIGQUIT };

void own_handler(int) {}

sighandler_t current_handler(int sig) {
  struct sigaction sa;
  sigaction(sig, nullptr, &sa);
  return sa.sa_handler;
}

TEST(Gp2xSystemSignals, TakenOverWhileInstalledAndGivenBackAtExit) {
  gp2x_sim_reset();
  for (int sig : trapped)
    signal(sig, own_handler);

  ASSERT_EQ(install_library(), 0) << allegro_error;
  sighandler_t library = current_handler(SIGINT);
  for (int sig : trapped) {
    EXPECT_NE(current_handler(sig), own_handler) << "signal " << sig;
    EXPECT_EQ(current_handler(sig), library) << "signal " << sig;
  }

  allegro_exit();
  for (int sig : trapped)
    EXPECT_EQ(current_handler(sig), own_handler) << "signal " << sig;
  for (int sig : trapped)
    signal(sig, SIG_DFL);
}

TEST(Gp2xSystemSignals, OnesIgnoredAtTheStartStayIgnored) {
  gp2x_sim_reset();
  for (int sig : trapped)
    signal(sig, SIG_IGN);

  ASSERT_EQ(install_library(), 0) << allegro_error;
  for (int sig : trapped)
    EXPECT_EQ(current_handler(sig), SIG_IGN) << "signal " << sig;
  raise(SIGTERM);
  rest(0);
  EXPECT_NE(system_driver, nullptr) << "an ignored signal shut the library down";

  allegro_exit();
  for (int sig : trapped)
    EXPECT_EQ(current_handler(sig), SIG_IGN) << "signal " << sig;
  for (int sig : trapped)
    signal(sig, SIG_DFL);
}

// A death test's child installs the library itself (status 3 when it cannot).
void install_in_child() {
  gp2x_sim_reset();
  if (install_library() != 0)
    exit(3);
}

// Spins for five seconds without a rest, then exits with status 4.
void busy_then_exit() {
  const time_t until = time(nullptr) + 5;
  while (time(nullptr) < until) {
  }
  exit(4);
}

void *raise_here(void *sig) {
  raise(*static_cast<int *>(sig));
  return nullptr;
}

// A termination signal shuts the library down on the main thread at its
// next rest, from whichever thread it came, and then ends the program by
// that signal; nothing is done where it lands.
TEST(Gp2xSystemSignalsDeathTest, ATerminationSignalShutsTheLibraryDownAtTheNextRest) {
  use_fresh_death_test_child();
  struct signal_case {
    int sig;
    bool from_another_thread;
    const char *message;
  } cases[] = {
    { SIGTERM, false, "Shutting down Allegro due to signal #15" },
    { SIGINT, true, "Shutting down Allegro due to signal #2" },
    { SIGQUIT, false, "Shutting down Allegro due to signal #3" },
  };
  for (signal_case c : cases) {
    SCOPED_TRACE(c.sig);
    EXPECT_EXIT(
        {
          install_in_child();
          if (c.from_another_thread) {
            pthread_t t;
            pthread_create(&t, nullptr, raise_here, &c.sig);
            pthread_join(t, nullptr);
          } else {
            raise(c.sig);
          }
          if (!system_driver)
            exit(5);  // shut down where the signal landed
          rest(0);
          exit(4);
        },
        ::testing::KilledBySignal(c.sig), c.message);
  }
}

TEST(Gp2xSystemSignalsDeathTest, WithoutARestTheSignalEndsTheProgramAfterTheBound) {
  use_fresh_death_test_child();
  EXPECT_EXIT(
      {
        install_in_child();
        raise(SIGINT);
        busy_then_exit();
      },
      ::testing::KilledBySignal(SIGINT), "");
}

// The program's own faults end it at once, through the previous handlers.
TEST(Gp2xSystemSignalsDeathTest, AFaultEndsTheProgramAtOnce) {
  use_fresh_death_test_child();
#ifdef QM_UNDER_EMULATOR
  // A guest with threads killed by SIGILL at times takes qemu's user mode
  // down with SIGSEGV instead.
  const int faults[] = { SIGABRT };
#else
  const int faults[] = { SIGILL, SIGABRT };
#endif
  for (int sig : faults) {
    SCOPED_TRACE(sig);
    EXPECT_EXIT(
        {
          install_in_child();
          raise(sig);
          busy_then_exit();
        },
        ::testing::KilledBySignal(sig), "");
  }
}

}  // namespace
