// The log: each call appends one formatted line; lines that cannot be
// written are dropped.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
