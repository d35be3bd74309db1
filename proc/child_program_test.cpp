// proc/child_program_test.cpp - starting, waiting for and killing one child
// program.
#include "proc/child_program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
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
  // The pointers lead into the strings of args, which is held by value and so outlives the fork.
  // The closing null is needed because execv finds the end of the vector by it.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pid = -1;
  // A wait of 0 skips the 3-second sleep and the early look, so even a child that ends at once is
  // left for the caller to reap.
  if (run_program(dir, argv[0], static_cast<int>(args.size()), argv.data(), 0, pid) != 0) return -1;
  return pid;
}

}  // namespace

TEST(ChildProgram, RunProgramExitStatuses) {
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
    // A directory that cannot be entered still yields a valid pid: the fork succeeded, and the
    // failure shows only as exit status 255.
    const int pid = start(c.dir, c.args);
    ASSERT_GT(pid, 0);
    const int status = get_exit_status(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(c.exit_status, WEXITSTATUS(status));
  }
  // The shell wrote to a relative path, so the file is here only if the child changed directory
  // before the exec.
  EXPECT_EQ("here\n", kavri_test::read_file(tmp.file("out")));
}

TEST(ChildProgram, RunProgramReportsAFailedExec) {
  // Capturing starts before the fork so that the child inherits the redirected stderr, and is read
  // only after the child has ended.
  testing::internal::CaptureStderr();
  const int pid = start(nullptr, {"/nonexistent/program"});
  ASSERT_GT(pid, 0);
  const int status = get_exit_status(pid);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(ENOENT, WEXITSTATUS(status));
  EXPECT_EQ("execv: No such file or directory\n", err);
}

TEST(ChildProgram, ProcessExistsReapsWithoutBlocking) {
  const int pid = start(nullptr, {"/bin/sleep", "30"});
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(process_exists(pid));
  ASSERT_EQ(0, kill_program(pid));
  // SIGKILL takes effect some time after kill() returns, so the test polls, for 10 seconds at
  // most.
  const double deadline = dtime() + 10;
  while (process_exists(pid) && dtime() < deadline) kavri_sleep(0.01);
  EXPECT_FALSE(process_exists(pid));  // reaped: no such child any more
  EXPECT_EQ(-1, get_exit_status(pid));
  EXPECT_FALSE(process_exists(1));  // not a child of ours
}

TEST(ChildProgram, KillProgramRefusesGroupsAndEveryProcess) {
  // Sending SIGKILL to 0 or -1 would end this test program too.
  EXPECT_EQ(-1, kill_program(0));
  EXPECT_EQ(-1, kill_program(-1));
  EXPECT_EQ(-1, kill_program(-getpgrp()));
}
