// The slot's guardian lock as a starting wrapper finds it: it waits while
// an earlier run's guardian holds it, never while a live wrapper does, and
// makes it anew when the entry is not its own; it signals nothing. The
// holders are processes of the test's own that keep the lock for a second
// or two of real time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "test_support/test_util.h"
#include "wrapper/guardian.h"
#include "wrapper/wrapper_test_hooks.h"

namespace {

using kavri_test::read_file;
using kavri_test::ScopedTempDir;
using kavri_test::write_file;

// A process of the test's own that holds the lock file as an earlier run's
// guardian (a flock on its own open file description) or as a wrapper that
// runs now (a record lock as well) for 'seconds', then exits 0. Reports
// through its exit status whether it saw a signal.
pid_t hold_lock(bool live_wrapper, double seconds) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    const int fd = ::open(GUARDIAN_LOCK_NAME, O_RDWR | O_CREAT, 0644);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) _exit(3);
    if (live_wrapper) {
      struct flock l {};
      l.l_type = F_WRLCK;
      l.l_whence = SEEK_SET;
      if (::fcntl(fd, F_SETLK, &l) != 0) _exit(3);
    }
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) ::signal(sig, [](int) { _exit(4); });
    (void)!::write(ready[1], "r", 1);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    _exit(0);
  }
  ::close(ready[1]);
  char c;
  (void)!::read(ready[0], &c, 1);
  ::close(ready[0]);
  return pid;
}

int exit_status(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Runs in a directory of its own, as the wrapper runs in its slot; the
// lock is taken afresh by each test.
class GuardianLock : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, getcwd(old_dir_, sizeof old_dir_));
    ASSERT_EQ(0, chdir(dir_.path().c_str()));
    reset_guardian_lock_for_test();
  }
  void TearDown() override {
    reset_guardian_lock_for_test();
    ASSERT_EQ(0, chdir(old_dir_));
  }
  ScopedTempDir dir_;
  char old_dir_[4096] = {};
};

TEST_F(GuardianLock, WaitsForAnEarlierRunsGuardiansAndSignalsNothing) {
  const pid_t old_guardian = hold_lock(false, 0.4);
  testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  await_earlier_guardians(10);
  const double waited = seconds_since(start);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_GE(waited, 0.3);
  EXPECT_LT(waited, 5);
  EXPECT_EQ(0, exit_status(old_guardian));  // it ended by itself
  EXPECT_NE(std::string::npos, log.find("waiting for the processes of an earlier run to end"))
      << log;
  EXPECT_NE(std::string::npos, log.find("the processes of an earlier run have ended")) << log;
}

TEST_F(GuardianLock, NoWaitBesideAWrapperThatRunsAndAGiveUpAfterTheLimit) {
  struct Case {
    bool live_wrapper;
    const char* log;
  };
  const Case cases[] = {
      {true, ""},
      {false,
       "processes of an earlier run still hold wrapper_guardians after 0 s; starting anyway"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.live_wrapper ? "live wrapper" : "give up");
    reset_guardian_lock_for_test();
    const pid_t holder = hold_lock(c.live_wrapper, 2);
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    await_earlier_guardians(0.2);
    const double waited = seconds_since(start);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_LT(waited, 1.5);
    if (c.log[0] == '\0') {
      EXPECT_EQ("", log);
    } else {
      EXPECT_NE(std::string::npos, log.find(c.log)) << log;
    }
    EXPECT_EQ(0, exit_status(holder));
  }
}

TEST_F(GuardianLock, WhatIsNotItsOwnIsMadeAnew) {
  ScopedTempDir outside;
  struct Case {
    const char* what;
    const char* log;
  };
  const Case cases[] = {
      {"link", "wrapper_guardians is not the wrapper's own (a symbolic link); made anew"},
      {"fifo", "wrapper_guardians is not the wrapper's own (not a regular file); made anew"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_guardian_lock_for_test();
    ::unlink(GUARDIAN_LOCK_NAME);
    ASSERT_TRUE(write_file(outside.file("target"), "untouched"));
    if (std::string(c.what) == "link") {
      ASSERT_EQ(0, ::symlink(outside.file("target").c_str(), GUARDIAN_LOCK_NAME));
    } else {
      ASSERT_EQ(0, ::mkfifo(GUARDIAN_LOCK_NAME, 0644));
    }
    testing::internal::CaptureStderr();
    await_earlier_guardians(5);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, log.find(c.log)) << log;
    struct stat st;
    ASSERT_EQ(0, ::lstat(GUARDIAN_LOCK_NAME, &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ("untouched", read_file(outside.file("target")));
  }
}

}  // namespace
