// The task-level checkpoint: parsing its line, reading it, and replacing
// it whole or not at all.
#include "wrapper/checkpoint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "lib/error_numbers.h"
#include "lib/slot_files.h"
#include "test_support/test_util.h"

namespace {

using kavri_test::read_file;
using kavri_test::ScopedTempDir;
using kavri_test::write_file;

// Runs the test body inside a directory and goes back afterwards.
class InDir {
 public:
  explicit InDir(const std::string& dir) {
    char buf[4096];
    old_ = getcwd(buf, sizeof buf) != nullptr ? buf : "/";
    EXPECT_EQ(0, chdir(dir.c_str()));
  }
  ~InDir() { EXPECT_EQ(0, chdir(old_.c_str())); }

 private:
  std::string old_;
};

TEST(Checkpoint, ParseText) {
  struct Case {
    const char* text;
    bool ok;
    int n;
    double cpu;
  };
  const Case cases[] = {
      {"2 123.500000\n", true, 2, 123.5},
      {"  0 0\n", true, 0, 0},
      {"2 10.5", true, 2, 10.5},
      {"-1 3\n", true, -1, 3},   // a negative count passes: every task runs again
      {"3-1.5", true, 3, -1.5},  // "%d %lf" reads two fields here too
      {"", false, 0, 0},
      {"garbage\n", false, 0, 0},
      {"3\n", false, 0, 0},
      {"3 abc", false, 0, 0},
      {"3x 4", false, 0, 0},
      {"99999999999 1", false, 0, 0},  // beyond int
      {"1 nan", false, 0, 0},
      {"1 inf", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int n = 77;
    double cpu = 77;
    EXPECT_EQ(c.ok, parse_checkpoint_text(c.text, n, cpu));
    EXPECT_EQ(c.ok ? c.n : 77, n);
    EXPECT_DOUBLE_EQ(c.ok ? c.cpu : 77, cpu);
  }
}

TEST(Checkpoint, WriteThenRead) {
  ScopedTempDir dir;
  InDir in(dir.path());
  int n = 5;
  double cpu = 5;
  EXPECT_EQ(ERR_FOPEN, read_checkpoint(n, cpu));  // a first start
  EXPECT_EQ(0, n);
  EXPECT_EQ(0, cpu);

  ASSERT_EQ(0, write_checkpoint(2, 123.5));
  EXPECT_EQ("2 123.500000\n", read_file(dir.file(CHECKPOINT_FILE_NAME)));
  EXPECT_FALSE(kavri_test::file_exists(dir.file(CHECKPOINT_TEMP_NAME)));
  ASSERT_EQ(0, read_checkpoint(n, cpu));
  EXPECT_EQ(2, n);
  EXPECT_DOUBLE_EQ(123.5, cpu);

  ASSERT_EQ(0, write_checkpoint(3, 0.25));
  EXPECT_EQ("3 0.250000\n", read_file(dir.file(CHECKPOINT_FILE_NAME)));

  // A file holding garbage is read as nothing done.
  ASSERT_TRUE(write_file(dir.file(CHECKPOINT_FILE_NAME), std::string(100000, 'x')));
  n = 9;
  EXPECT_EQ(0, read_checkpoint(n, cpu));
  EXPECT_EQ(0, n);
  EXPECT_EQ(0, cpu);
}

// A checkpoint that cannot be written leaves the previous one intact and
// no temporary file behind.
TEST(Checkpoint, FailedWriteKeepsOldFile) {
  ScopedTempDir dir;
  InDir in(dir.path());
  ASSERT_EQ(0, write_checkpoint(1, 2));

  // The temporary name is taken by a directory: it cannot be opened.
  ASSERT_EQ(0, mkdir(dir.file(CHECKPOINT_TEMP_NAME).c_str(), 0755));
  EXPECT_EQ(ERR_FOPEN, write_checkpoint(2, 4));
  EXPECT_EQ("1 2.000000\n", read_file(dir.file(CHECKPOINT_FILE_NAME)));
  ASSERT_EQ(0, rmdir(dir.file(CHECKPOINT_TEMP_NAME).c_str()));

  // A slot directory that has gone away.
  ScopedTempDir gone_parent;
  std::string gone = gone_parent.file("slot");
  ASSERT_EQ(0, mkdir(gone.c_str(), 0755));
  {
    InDir in_gone(gone);
    ASSERT_EQ(0, rmdir(gone.c_str()));
    EXPECT_EQ(ERR_FOPEN, write_checkpoint(2, 4));
  }
  EXPECT_EQ("1 2.000000\n", read_file(dir.file(CHECKPOINT_FILE_NAME)));
}

}  // namespace
