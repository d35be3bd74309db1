// The retrying file operations on the real clock: a failure is retried for
// KAVRI_FILE_RETRY_SECS of wall-clock time, in waits of at most 2 s. (The
// unit tests run the same loops on a clock of their own.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "lib/error_numbers.h"
#include "lib/filesys.h"
#include "lib/util.h"
#include "test_support/test_util.h"

TEST(FilesysRealClock, DeleteFileGivesUpAfterRetrying) {
  kavri_test::ScopedTempDir tmp;
  const std::string dir = tmp.file("a_directory");
  ASSERT_EQ(0, mkdir(dir.c_str(), 0700));  // unlink always refuses a directory
  const double start = dtime();
  EXPECT_EQ(ERR_UNLINK, kavri_delete_file(dir.c_str()));
  const double elapsed = dtime() - start;
  EXPECT_GT(elapsed, KAVRI_FILE_RETRY_SECS);
  EXPECT_LT(elapsed, KAVRI_FILE_RETRY_SECS + 2.5);
}
