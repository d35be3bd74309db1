// wrapper/archive_threads_test.cpp - the job's archive steps keep to the
// CPUs the client gave it: the count read from the init data.
#include "wrapper/archive_threads.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "test_support/test_util.h"

namespace {

using kavri_test::ScopedTempDir;
using kavri_test::write_file;

TEST(ArchiveThreads, FromTheCpusOfTheJob) {
  struct CASE {
    double ncpus;
    unsigned threads;
  };
  const CASE cases[] = {{1, 1},          {2, 2},      {2.9, 2},          {0.5, 1},
                        {0, 1},          {-3, 1},     {std::nan(""), 1}, {1e9, 256},
                        {HUGE_VAL, 256}, {255.5, 255}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.ncpus);
    EXPECT_EQ(c.threads, archive_threads_for(c.ncpus));
  }
}

// The count comes from the init data as the runtime reads it (the
// project's own preferences may hold an element of the same name), and
// the reading says nothing: the runtime reports on the file when it starts.
TEST(ArchiveThreads, ReadQuietlyFromTheInitData) {
  struct CASE {
    const char* init_data;  // nullptr: no file
    unsigned threads;
  };
  const CASE cases[] = {
      {nullptr, 0},
      {"<app_init_data>\n<ncpus>2.000000</ncpus>\n</app_init_data>\n", 2},
      {"<app_init_data>\n<project_preferences><ncpus>8</ncpus></project_preferences>\n"
       "<ncpus>3</ncpus>\nstray text\n</app_init_data>\n",
       3},
      {"<app_init_data>\n</app_init_data>\n", 1},  // no ncpus: 0 CPUs, so 1
      {"<other_root/>\n", 0},                      // unreadable: standalone
      {"<app_init_data>\n<ncpus>4</ncpus>\n", 0},  // cut short
  };
  char old_dir[4096];
  ASSERT_NE(nullptr, getcwd(old_dir, sizeof old_dir));
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.init_data ? c.init_data : "(none)");
    ScopedTempDir slot;
    if (c.init_data != nullptr) {
      ASSERT_TRUE(write_file(slot.file("init_data.xml"), c.init_data));
    }
    ASSERT_EQ(0, chdir(slot.path().c_str()));
    testing::internal::CaptureStderr();
    const unsigned threads = job_archive_threads();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(0, chdir(old_dir));
    EXPECT_EQ(c.threads, threads);
    EXPECT_EQ("", err);
  }
}

}  // namespace
