// proc/cpu_time_test.cpp - the process's own CPU time and one process's
// from the table.
#include "proc/cpu_time.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

namespace {

// Runs until this thread has used 'seconds' of CPU time (not wall time, so
// that a busy machine only makes it take longer).
void burn_cpu(double seconds) {
  auto used = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  };
  const double end = used() + seconds;
  volatile double x = 0;
  while (used() < end) {
    for (int i = 0; i < 10000; i++) x = x + i;
  }
}

}  // namespace

TEST(CpuTime, OfTheProcessAndFromTheTable) {
  double before = -1, after = -1;
  ASSERT_EQ(0, kavri_calling_thread_cpu_time(before));
  // A command name with blanks and parentheses must not shift the fields.
  char old_name[17] = {};
  prctl(PR_GET_NAME, old_name);
  prctl(PR_SET_NAME, "a) b (c");
  burn_cpu(0.3);
  const double proc = linux_cpu_time(getpid());
  prctl(PR_SET_NAME, old_name);
  ASSERT_EQ(0, kavri_calling_thread_cpu_time(after));
  EXPECT_GT(after - before, 0.2);
  EXPECT_NEAR(after, proc, 0.1);
  EXPECT_EQ(0.0, linux_cpu_time(-5));
}
