// allegro_message through the installed system driver: every text goes to
// the library's trace log, in pieces of at most 500 characters.
#include "platform_fixture.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Every piece the library's trace facility is given, in order.
std::vector<std::string> pieces;

int record_piece(const char *msg) {
  pieces.push_back(msg);
  return 0;  // and let the library write it to the file as well
}

std::string read_file(const std::string &path) {
  std::string s;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f)
    return "<missing>";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    s.append(buf, n);
  fclose(f);
  return s;
}

// A text of n characters whose every position can be told apart.
std::string text_of(size_t n, char first) {
  std::string s;
  for (size_t i = 0; i < n; i++)
    s += static_cast<char>(first + (i * 7 + i / 26) % 26);
  return s;
}

class Gp2xMessage : public ::testing::Test {
protected:
  void SetUp() override {
    char dir[] = "/tmp/qm_trace_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/trace.log";
    setenv("ALLEGRO_TRACE", path_.c_str(), 1);
    gp2x_sim_reset();
    ASSERT_EQ(install_library(), 0) << allegro_error;
    register_trace_handler(record_piece);
  }
  void TearDown() override {
    allegro_exit();
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_, path_;
};

TEST_F(Gp2xMessage, TextsArriveInPiecesOfAtMost500) {
  // The first message, an empty one, creates the empty trace file.
  struct stat st;
  ASSERT_NE(stat(path_.c_str(), &st), 0);
  allegro_message("%s", "");
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(pieces, std::vector<std::string>{ "" });

  struct length_case {
    size_t length;
    std::vector<size_t> pieces;
  } cases[] = {
    { 499, { 499 } },
    { 500, { 500 } },
    { 501, { 500, 1 } },
    { 1000, { 500, 500 } },
    { 1001, { 500, 500, 1 } },
  };
  std::string all;
  char first = 'a';
  for (const length_case &c : cases) {
    SCOPED_TRACE(c.length);
    std::string text = text_of(c.length, first++);
    pieces.clear();
    allegro_message("%s", text.c_str());

    std::vector<size_t> lengths;
    std::string joined;
    for (const std::string &p : pieces) {
      lengths.push_back(p.size());
      joined += p;
    }
    EXPECT_EQ(lengths, c.pieces);
    EXPECT_EQ(joined, text);
    all += text;
  }
  // Nothing between the messages, nothing added.
  EXPECT_EQ(read_file(path_), all);
}

TEST_F(Gp2xMessage, TextIsWrittenVerbatimAndRunsOn) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  allegro_message("%s", "50% of %s and %d");
  allegro_message("Quillmoor2X:\nFailed to %s.", "init game");
  allegro_message("%s", "no newline;");
  allegro_message("%s", "same line\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(read_file(path_),
            "50% of %s and %d"
            "Quillmoor2X:\nFailed to init game."
            "no newline;same line\n");
}

}  // namespace
