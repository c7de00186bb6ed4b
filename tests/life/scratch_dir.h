// Each test runs in a fresh folder of its own, with a data/ inside, so that
// tests running side by side never share log.txt or the game data file.
#ifndef SCRATCH_DIR_H
#define SCRATCH_DIR_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char *cwd = getcwd(nullptr, 0);
    home_ = cwd;
    free(cwd);
    char tmpl[] = "/tmp/qm_life_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_EQ(mkdir("data", 0755), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(home_.c_str()), 0);
    std::string cmd = "chmod -R u+w '" + dir_ + "' && rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }

 private:
  std::string home_, dir_;
};

#endif
