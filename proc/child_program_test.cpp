#include "proc/child_program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "lib/error_numbers.h"
#include "lib/util.h"
#include "test_support/test_util.h"

using kavri_test::ScopedTempDir;

namespace {

// Starts 'args' without waiting and returns its process id (-1 on failure).
int start(const char* dir, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pid = -1;
  if (run_program(dir, argv[0], static_cast<int>(args.size()), argv.data(), 0, pid) != 0) return -1;
  return pid;
}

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

TEST(ProcUtil, RunProgramExitStatuses) {
  ScopedTempDir tmp;
  struct Case {
    const char* what;
    const char* dir;
    std::vector<std::string> args;
    int exit_status;
  };
  const Case cases[] = {
      {"program's own status", nullptr, {"/bin/sh", "-c", "exit 3"}, 3},
      {"empty directory means no change", "", {"/bin/sh", "-c", "exit 0"}, 0},
      {"runs in the directory", tmp.path().c_str(), {"/bin/sh", "-c", "echo here > out"}, 0},
      {"directory cannot be entered", "/nonexistent/dir", {"/bin/true"}, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int pid = start(c.dir, c.args);
    ASSERT_GT(pid, 0);
    const int status = get_exit_status(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(c.exit_status, WEXITSTATUS(status));
  }
  EXPECT_EQ("here\n", kavri_test::read_file(tmp.file("out")));
}

TEST(ProcUtil, RunProgramReportsAFailedExec) {
  testing::internal::CaptureStderr();
  const int pid = start(nullptr, {"/nonexistent/program"});
  ASSERT_GT(pid, 0);
  const int status = get_exit_status(pid);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(ENOENT, WEXITSTATUS(status));
  EXPECT_EQ("execv: No such file or directory\n", err);
}

TEST(ProcUtil, RunProgramWaitSeesAnEarlyExit) {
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

TEST(ProcUtil, RunProgramWaitKeepsARunningChild) {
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

TEST(ProcUtil, ProcessExistsReapsWithoutBlocking) {
  const int pid = start(nullptr, {"/bin/sleep", "30"});
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(process_exists(pid));
  ASSERT_EQ(0, kill_program(pid));
  const double deadline = dtime() + 10;
  while (process_exists(pid) && dtime() < deadline) kavri_sleep(0.01);
  EXPECT_FALSE(process_exists(pid));  // reaped: no such child any more
  EXPECT_EQ(-1, get_exit_status(pid));
  EXPECT_FALSE(process_exists(1));  // not a child of ours
}

TEST(ProcUtil, KillProgramRefusesGroupsAndEveryProcess) {
  // Sending SIGKILL to 0 or -1 would end this test program too.
  EXPECT_EQ(-1, kill_program(0));
  EXPECT_EQ(-1, kill_program(-1));
  EXPECT_EQ(-1, kill_program(-getpgrp()));
}

TEST(ProcUtil, CpuTimes) {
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
