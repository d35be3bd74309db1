// proc/child_program_e2etest.cpp - a child program started with a wait:
// the caller sleeps its 3 seconds of real time before it looks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "lib/util.h"
#include "proc/child_program.h"

TEST(ChildProgram, RunProgramWaitSeesAnEarlyExit) {
  char prog[] = "/bin/true";
  char* argv[] = {prog, nullptr};
  int pid = 12345678;
  const double start_time = dtime();
  EXPECT_EQ(-1, run_program(nullptr, prog, 1, argv, 1, pid));
  EXPECT_GE(dtime() - start_time, 2.98);
  EXPECT_EQ(12345678, pid);  // not stored
  errno = 0;
  EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));  // the child was reaped
  EXPECT_EQ(ECHILD, errno);
}

TEST(ChildProgram, RunProgramWaitKeepsARunningChild) {
  char prog[] = "/bin/sleep";
  char arg[] = "30";
  char* argv[] = {prog, arg, nullptr};
  int pid = -1;
  EXPECT_EQ(0, run_program(nullptr, prog, 2, argv, 0.5, pid));
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(process_exists(pid));
  EXPECT_EQ(0, kill_program(pid));
  const int status = get_exit_status(pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(SIGKILL, WTERMSIG(status));
}
