// The log: each call appends one formatted line; lines that cannot be
// written are dropped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "files.h"
#include "game.h"
#include "scratch_dir.h"

using LogFile = ScratchDir;

TEST_F(LogFile, EachCallAppendsOneFormattedLine) {
  write_bytes("log.txt", {'o', 'l', 'd', '\n'});
  log("\nStarting level (%d).", 3);
  log("  creating player");
  log("%s v%s log file\n---------------------------------------------\n", "Quillmoor2X", "1.1-3");
  EXPECT_EQ(read_text("log.txt"),
            "old\n\nStarting level (3).\n  creating player\n"
            "Quillmoor2X v1.1-3 log file\n---------------------------------------------\n\n");
}

TEST_F(LogFile, ALineThatCannotBeWrittenIsDropped) {
  ASSERT_EQ(mkdir("log.txt", 0755), 0);
  log(" init OK!");
  ASSERT_EQ(rmdir("log.txt"), 0);
  log(" exiting allegro");
  EXPECT_EQ(read_text("log.txt"), " exiting allegro\n");
}

// Only a regular file at the name takes the log: anything else there is a
// log that cannot be opened, and the line is dropped without waiting,
// without writing through a link and without making a file where one points.
TEST_F(LogFile, OnlyARegularFileAtTheNameTakesTheLines) {
  int reader = -1;  // the test's own end of a FIFO, which would take a line
  struct Case {
    const char *what;
    std::function<void()> arrange;
  } cases[] = {
      {"a FIFO nobody reads", [] { ASSERT_EQ(mkfifo("log.txt", 0644), 0); }},
      {"a FIFO that is read",
       [&] {
         ASSERT_EQ(mkfifo("log.txt", 0644), 0);
         reader = open("log.txt", O_RDONLY | O_NONBLOCK);
         ASSERT_GE(reader, 0);
       }},
      {"a link to a file", [] { write_bytes("target.txt", {'k', 'e', 'p', 't'}); ASSERT_EQ(symlink("target.txt", "log.txt"), 0); }},
      {"a link to no file", [] { ASSERT_EQ(symlink("target.txt", "log.txt"), 0); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    c.arrange();
    const bool target_there = file_there("target.txt");
    struct stat was;
    ASSERT_EQ(lstat("log.txt", &was), 0);
    alarm(20);  // a log that waits ends the test here
    log(" init OK!");
    alarm(0);
    struct stat st;
    ASSERT_EQ(lstat("log.txt", &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, was.st_mode & S_IFMT);
    EXPECT_EQ(file_there("target.txt"), target_there);
    if (target_there) EXPECT_EQ(read_text("target.txt"), "kept");
    if (reader >= 0) {
      char c;
      EXPECT_LE(read(reader, &c, 1), 0) << "a line went into the FIFO";
      close(reader);
      reader = -1;
    }
  }
}
