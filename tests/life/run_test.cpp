// Scripted runs of the real program, headless on the simulated console:
// the log of a normal run, the game data file it leaves and reads back,
// refused and out-of-range files, names that are not a regular file, a
// save that cannot complete, and every fatal start-up path. Real time: each
// run quits through the title's R+L.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "datafile_edit.h"
#include "files.h"
#include "hisc.h"

namespace {

const char *const HEADER =
    "Quillmoor2X v1.1-3 log file\n---------------------------------------------\n\n"
    "\nInit game:\n initializing allegro\n setting up timers\n setting color depth (8)\n"
    " installing sound\n allocating memory buffers\n creating hisc table\n loading game data\n";
const char *const RESET = "  *** failed, resetting to defaults\n";
const char *const UP_TO_DATA = " entering gfx mode\n loading data\n";
const char *const INIT_OK = " installing keyboard\n installing joystick\n init OK!\n";
const char *const FAILED = "  *** failed\n";

std::string exit_lines(bool saving) {
  return std::string("\nExit game:\n destroying bitmaps\n unloading graphics\n unloading sounds\n") +
         (saving ? " saving game data\n" : "") + " destroy hisc table\n exiting allegro\n";
}

// Whether this machine's sound installs is not ours to say: its failure
// line is taken out before comparing.
std::string without_sound_failure(std::string log) {
  const std::string at = " installing sound\n";
  size_t p = log.find(at);
  if (p != std::string::npos && log.compare(p + at.size(), strlen(FAILED), FAILED) == 0)
    log.erase(p + at.size(), strlen(FAILED));
  return log;
}

const Thisc DEFAULTS[5] = {
    {"Quillmoor", 400000, 8},         {"Tin Kettle Studio", 200000, 6}, {"Pekka Vrenk", 100000, 4},
    {"Pim the Pelicanist", 50000, 2}, {"Rufus the Raincoat", 10000, 1},
};

const Thisc PLAYED[5] = {
    {"Quillmoor", 400000, 8},   {"Tin Kettle Studio", 200000, 6}, {"Somebody", 150000, 5},
    {"Pekka Vrenk", 100000, 4}, {"Pim the Pelicanist", 50000, 2},
};

// Quit from the title by holding R and L; the console keeps a press until
// the program has read it, so a slow start-up cannot miss it.
const char *const QUIT_SCRIPT = "1000 press R L\n1100 release R L\n";

struct Outcome {
  int status = -1;  // exit status, or -1 when it did not end by itself
  std::string out;  // what it printed on standard output
};

class Runs : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qm_run_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(mkdir(path("data").c_str(), 0755), 0);
    write_text("quit.txt", QUIT_SCRIPT);
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }

  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  void write_text(const std::string &name, const std::string &text) {
    write_bytes(path(name).c_str(), std::vector<unsigned char>(text.begin(), text.end()));
  }
  bool have_datafiles() const {
    return file_there(QM_RUN_DATA "/gfx.dat") && file_there(QM_RUN_DATA "/sfx.dat");
  }
  void copy_datafile(const char *name) {
    std::string from = std::string(QM_RUN_DATA) + "/" + name;
    write_bytes(path(std::string("data/") + name).c_str(), read_bytes(from.c_str()));
  }
  void copy_datafiles() {
    copy_datafile("gfx.dat");
    copy_datafile("sfx.dat");
  }
  std::string log() const { return without_sound_failure(read_text(path("log.txt").c_str())); }
  std::string trace() const { return read_text(path("allegro.log").c_str()); }
  // The console's counter of that name when the run ended, or -1.
  long counter(const std::string &name) const {
    std::string r = "\n" + read_text(path("report.txt").c_str());
    size_t at = r.find("\n" + name + " ");
    return at == std::string::npos ? -1 : atol(r.c_str() + at + name.size() + 2);
  }
  std::vector<unsigned char> saved() const { return read_bytes(path("data/quillmoor.dat").c_str()); }

  Outcome run(const char *fail = nullptr, long file_size_limit = -1) {
    Outcome o;
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(120);
      int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int null = open("/dev/null", O_WRONLY);
      dup2(out, 1);
      dup2(null, 2);  // the host's sound library talks there
      setenv("GP2X_SIM_DISPLAY", "none", 1);
      setenv("GP2X_SIM_SCRIPT", "quit.txt", 1);
      unsetenv("ALLEGRO_TRACE");
      setenv("GP2X_SIM_REPORT", "report.txt", 1);
      if (fail) setenv("GP2X_SIM_FAIL", fail, 1);
      else unsetenv("GP2X_SIM_FAIL");
      if (file_size_limit >= 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit r;
        getrlimit(RLIMIT_FSIZE, &r);
        r.rlim_cur = static_cast<rlim_t>(file_size_limit);
        setrlimit(RLIMIT_FSIZE, &r);
      }
      // A cross build starts the program through its emulator.
      const char *argv[] = {QM_EMULATOR_ARGV QM_BINARY, nullptr};
      execv(argv[0], const_cast<char *const *>(argv));
      _exit(121);
    }
    // A normal run takes some 7 seconds (the credits stay for 5).
    int status = 0;
    for (int waited = 0; waited < 1200; waited++) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
        o.out = read_text(path("stdout.txt").c_str());
        return o;
      }
      usleep(100000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the program did not end within two minutes";
    return o;
  }

  std::string dir_;
};

bool in_order(const std::string &text, const std::vector<std::string> &parts) {
  size_t at = 0;
  for (const std::string &p : parts) {
    at = text.find(p, at);
    if (at == std::string::npos) return false;
    at += p.size();
  }
  return true;
}

}  // namespace

TEST_F(Runs, AFirstRunWritesTheDefaultsAndASecondReadsThemBack) {
  ASSERT_TRUE(have_datafiles()) << "no datafiles built";
  copy_datafiles();
  Outcome first = run();
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out, "");
  EXPECT_EQ(log(), std::string(HEADER) + RESET + UP_TO_DATA + INIT_OK + exit_lines(true));
  std::vector<unsigned char> file = saved();
  ASSERT_EQ(file.size(), 236u);
  const std::vector<unsigned char> head = {0x01, 0, 0, 0, 0x96, 0, 0, 0, 0, 0, 0xE0, 0x3F, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<unsigned char>(file.begin(), file.begin() + 16), head);
  EXPECT_EQ(file, game_data_image(1, 150, 0.5, DEFAULTS));
  EXPECT_EQ(trace(), "");
  // Only the set-up's /dev/mem is still open, and the menu program would
  // not inherit it; the I/O block stays mapped by the set-up and the
  // library's system driver.
  EXPECT_EQ(counter("descriptors"), 1);
  EXPECT_EQ(counter("inheritable-descriptors"), 0);
  EXPECT_EQ(counter("mappings"), 3);
  EXPECT_GT(counter("blit-ops"), 0);
  EXPECT_EQ(counter("blit-busy-writes"), 0);
  EXPECT_EQ(counter("unaligned-accesses"), 0);

  Outcome second = run();
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(log(), std::string(HEADER) + UP_TO_DATA + INIT_OK + exit_lines(true));
  EXPECT_EQ(saved(), file);
  EXPECT_FALSE(file_there(path("data/quillmoor.tmp").c_str()));
}

TEST_F(Runs, SettingsAndScoresSurviveARun) {
  ASSERT_TRUE(have_datafiles()) << "no datafiles built";
  copy_datafiles();
  const std::vector<unsigned char> file = game_data_image(0, 75, 0.7999999999999999, PLAYED);
  write_bytes(path("data/quillmoor.dat").c_str(), file);
  EXPECT_EQ(run().status, 0);
  EXPECT_EQ(log(), std::string(HEADER) + UP_TO_DATA + INIT_OK + exit_lines(true));
  EXPECT_EQ(saved(), file);
}

TEST_F(Runs, ARefusedFileGivesTheDefaultsButKeepsTheMusicVolume) {
  ASSERT_TRUE(have_datafiles()) << "no datafiles built";
  copy_datafiles();
  std::vector<unsigned char> edited = game_data_image(0, 200, 0.1, PLAYED);
  edited[16 + 44 * 2 + 5] ^= 0x20;  // a letter of entry 2's name
  std::vector<unsigned char> truncated = game_data_image(0, 50, 0.2, PLAYED);
  truncated.resize(100);
  struct Case { const char *what; std::vector<unsigned char> file; double music; } cases[] = {
      {"edited entry", edited, 0.1},
      {"cut short", truncated, 0.2},
  };
  for (const Case &c : cases) {
    write_bytes(path("data/quillmoor.dat").c_str(), c.file);
    EXPECT_EQ(run().status, 0) << c.what;
    EXPECT_EQ(log(), std::string(HEADER) + RESET + UP_TO_DATA + INIT_OK + exit_lines(true)) << c.what;
    EXPECT_EQ(saved(), game_data_image(1, 150, c.music, DEFAULTS)) << c.what;
  }
}

// What is not a regular file at the game data file's name: the start-up
// neither waits on it nor reads it, takes the defaults, and the shut-down
// leaves it as it is.
TEST_F(Runs, AGameDataFileThatIsNotARegularFileGivesTheDefaults) {
  ASSERT_TRUE(have_datafiles()) << "no datafiles built";
  copy_datafiles();
  const std::string file = path("data/quillmoor.dat");
  struct Case { const char *what; std::function<int()> make; mode_t kind; } cases[] = {
      {"a FIFO", [&] { return mkfifo(file.c_str(), 0644); }, S_IFIFO},
      {"a link to a folder", [&] { return symlink(".", file.c_str()); }, S_IFLNK},
  };
  for (const Case &c : cases) {
    remove(file.c_str());
    ASSERT_EQ(c.make(), 0) << c.what;
    EXPECT_EQ(run().status, 0) << c.what;
    EXPECT_EQ(log(), std::string(HEADER) + RESET + UP_TO_DATA + INIT_OK + exit_lines(true)) << c.what;
    struct stat st;
    ASSERT_EQ(lstat(file.c_str(), &st), 0) << c.what;
    EXPECT_EQ(st.st_mode & S_IFMT, c.kind) << c.what;
  }
}

TEST_F(Runs, SettingsOutOfRangeAreBroughtIntoRange) {
  ASSERT_TRUE(have_datafiles()) << "no datafiles built";
  copy_datafiles();
  struct Case { int32_t vol; double music; int32_t vol_after; double music_after; } cases[] = {
      {999, nan(""), 250, 0.5},
      {-40, 7.0, 0, 1.0},
      {37, -0.25, 37, 0.0},  // within the range: as read, between the steps too
  };
  for (const Case &c : cases) {
    write_bytes(path("data/quillmoor.dat").c_str(), game_data_image(1, c.vol, c.music, PLAYED));
    EXPECT_EQ(run().status, 0) << c.vol;
    EXPECT_EQ(log(), std::string(HEADER) + UP_TO_DATA + INIT_OK + exit_lines(true)) << c.vol;
    EXPECT_EQ(saved(), game_data_image(1, c.vol_after, c.music_after, PLAYED)) << c.vol;
  }
}

TEST_F(Runs, ASaveThatCannotCompleteLeavesThePreviousFile) {
  ASSERT_TRUE(have_datafiles()) << "no datafiles built";
  copy_datafiles();
  const std::vector<unsigned char> file = game_data_image(0, 75, 0.3, PLAYED);
  write_bytes(path("data/quillmoor.dat").c_str(), file);
  // No file of the program may grow beyond 150 bytes: neither the log nor
  // the new game data file can be written in full.
  EXPECT_EQ(run(nullptr, 150).status, 0);
  EXPECT_EQ(saved(), file);
  EXPECT_FALSE(file_there(path("data/quillmoor.tmp").c_str()));
}

TEST_F(Runs, AFailedHardwareSetUpAppendsOnlyTheShutDownToTheOldLog) {
  const std::vector<unsigned char> file = game_data_image(0, 75, 0.3, PLAYED);
  for (const char *fail : {"mem", "map-gpio", "map-blit"}) {
    write_text("log.txt", "the previous run\n");
    write_bytes(path("data/quillmoor.dat").c_str(), file);
    Outcome o = run(fail);
    EXPECT_EQ(o.status, 255) << fail;
    EXPECT_EQ(o.out, "Quillmoor2X:\nFailed to init game.") << fail;
    EXPECT_EQ(read_text(path("log.txt").c_str()), "the previous run\n" + exit_lines(false)) << fail;
    EXPECT_EQ(saved(), file) << fail;
    EXPECT_FALSE(file_there(path("allegro.log").c_str())) << fail;
    // The set-up gave back /dev/mem and the mapping it had made.
    EXPECT_EQ(counter("descriptors"), 0) << fail;
    EXPECT_EQ(counter("mappings"), 0) << fail;
  }
}

TEST_F(Runs, NoGraphicsModeEndsTheStartUpWithItsMessage) {
  ASSERT_TRUE(have_datafiles()) << "no datafiles built";
  copy_datafiles();
  const std::vector<unsigned char> file = game_data_image(0, 75, 0.3, PLAYED);
  write_bytes(path("data/quillmoor.dat").c_str(), file);
  for (const char *fail : {"map-vram", "fb0", "fb1", "fb0-info", "fb1-info", "fb0-map", "fb1-map"}) {
    remove(path("allegro.log").c_str());
    Outcome o = run(fail);
    EXPECT_EQ(o.status, 255) << fail;
    EXPECT_EQ(o.out, "") << fail;
    EXPECT_EQ(log(), std::string(HEADER) + " entering gfx mode\n" + FAILED + exit_lines(false)) << fail;
    EXPECT_TRUE(in_order(trace(), {"Quillmoor2X:\nFailed to enter gfx mode.",
                                   "Quillmoor2X:\nFailed to init game."}))
        << fail << ": " << trace();
    EXPECT_EQ(saved(), file) << fail;
  }
}

// Well-formed datafiles whose objects are not what the game uses at an
// index: refused at start-up as a spoilt file is.
TEST_F(Runs, ADatafileWithTheWrongKindOfObjectEndsTheStartUpWithItsMessage) {
  ASSERT_TRUE(have_datafiles()) << "no datafiles built";
  const std::vector<RawObject> gfx = read_objects(QM_RUN_DATA "/gfx.dat", QUILLMOOR_DATA_PASSWORD);
  const std::vector<RawObject> sfx = read_objects(QM_RUN_DATA "/sfx.dat", QUILLMOOR_DATA_PASSWORD);
  ASSERT_FALSE(gfx.empty());
  ASSERT_FALSE(sfx.empty());
  auto swapped = [](std::vector<RawObject> v, int a, int b) {
    std::swap(v[a], v[b]);
    return v;
  };
  std::vector<RawObject> short_gfx = gfx;
  short_gfx.pop_back();
  struct Case {
    const char *what, *name;
    std::vector<RawObject> objects;
  } cases[] = {
      {"a picture where the palette is", "gfx.dat", swapped(gfx, 0, 1)},
      {"a font where a sprite sheet is", "gfx.dat", swapped(gfx, 8, 9)},
      {"the last picture missing", "gfx.dat", short_gfx},
      {"a sample where the module is", "sfx.dat", swapped(sfx, 0, 1)},
  };
  for (const Case &c : cases) {
    copy_datafiles();
    remove(path("allegro.log").c_str());
    ASSERT_TRUE(write_objects(path(std::string("data/") + c.name).c_str(), QUILLMOOR_DATA_PASSWORD, c.objects))
        << c.what;
    Outcome o = run();
    EXPECT_EQ(o.status, 255) << c.what;
    EXPECT_EQ(o.out, "") << c.what;
    EXPECT_EQ(log(), std::string(HEADER) + RESET + UP_TO_DATA + FAILED + exit_lines(false)) << c.what;
    EXPECT_TRUE(in_order(trace(), {"Quillmoor2X:\nFailed to load data.", "Quillmoor2X:\nFailed to init game."}))
        << c.what << ": " << trace();
    EXPECT_FALSE(file_there(path("data/quillmoor.dat").c_str())) << c.what;
  }
}

TEST_F(Runs, AMissingDatafileEndsTheStartUpWithItsMessage) {
  ASSERT_TRUE(have_datafiles()) << "no datafiles built";
  struct Case { bool gfx, sfx; } cases[] = {{false, false}, {true, false}, {false, true}};
  for (const Case &c : cases) {
    remove(path("data/gfx.dat").c_str());
    remove(path("data/sfx.dat").c_str());
    remove(path("allegro.log").c_str());
    if (c.gfx) copy_datafile("gfx.dat");
    if (c.sfx) copy_datafile("sfx.dat");
    Outcome o = run();
    EXPECT_EQ(o.status, 255) << c.gfx << c.sfx;
    EXPECT_EQ(o.out, "") << c.gfx << c.sfx;
    EXPECT_EQ(log(), std::string(HEADER) + RESET + UP_TO_DATA + FAILED + exit_lines(false)) << c.gfx << c.sfx;
    EXPECT_TRUE(in_order(trace(), {"Quillmoor2X:\nFailed to load data.", "Quillmoor2X:\nFailed to init game."}))
        << trace();
    EXPECT_FALSE(file_there(path("data/quillmoor.dat").c_str()));
  }
}
