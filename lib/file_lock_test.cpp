#include "lib/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "lib/error_numbers.h"
#include "lib/filesys_test_hooks.h"
#include "test_support/test_util.h"

using kavri_test::ScopedTempDir;

namespace {

// What FILE_LOCK::lock returns in another process (fcntl locks belong to a
// process, so a second lock in this one would always succeed).
int lock_in_child(const std::string& path) {
  const pid_t pid = fork();
  if (pid == 0) {
    FILE_LOCK other;
    _exit(-other.lock(path.c_str()));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? -WEXITSTATUS(status) : 1;
}

// A child process that holds the lock on 'path' until it is killed.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      FILE_LOCK held;
      const char ok = held.lock(path.c_str()) == 0 ? 'y' : 'n';
      if (write(fds[1], &ok, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(fds[1]);
    char c = 0;
    held_ = read(fds[0], &c, 1) == 1 && c == 'y';
    close(fds[0]);
  }
  ~LockHolder() { release(); }
  bool held() const { return held_; }
  void release() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

}  // namespace

TEST(FileLock, ExcludesOtherProcessesUntilUnlocked) {
  ScopedTempDir tmp;
  const std::string path = tmp.file("kavri_lockfile");
  const mode_t old_mask = umask(0);
  FILE_LOCK lock;
  EXPECT_EQ(-1, lock.fd);
  EXPECT_FALSE(lock.locked);
  EXPECT_EQ(0, lock.lock(path.c_str()));
  umask(old_mask);
  EXPECT_TRUE(lock.locked);
  ASSERT_GE(lock.fd, 0);
  EXPECT_TRUE(fcntl(lock.fd, F_GETFD) & FD_CLOEXEC);  // not inherited by programs
  struct stat sb;
  ASSERT_EQ(0, stat(path.c_str(), &sb));
  EXPECT_EQ(0664u, sb.st_mode & 07777);

  EXPECT_EQ(ERR_FCNTL, lock_in_child(path));
  EXPECT_EQ(0, lock.lock(path.c_str()));  // again in the holder: still ours

  EXPECT_EQ(0, lock.unlock(path.c_str()));
  EXPECT_EQ(-1, lock.fd);
  EXPECT_FALSE(lock.locked);
  EXPECT_FALSE(kavri_test::file_exists(path));
  EXPECT_EQ(0, lock_in_child(path));
}

TEST(FileLock, DestructionReleasesTheLockAndKeepsTheFile) {
  ScopedTempDir tmp;
  const std::string path = tmp.file("lock");
  {
    FILE_LOCK lock;
    ASSERT_EQ(0, lock.lock(path.c_str()));
    EXPECT_EQ(ERR_FCNTL, lock_in_child(path));
  }
  EXPECT_TRUE(kavri_test::file_exists(path));
  EXPECT_EQ(0, lock_in_child(path));
}

TEST(FileLock, UnopenableFile) {
  ScopedTempDir tmp;
  FILE_LOCK lock;
  EXPECT_EQ(ERR_OPEN, lock.lock(tmp.file("no_dir/lock").c_str()));
  EXPECT_EQ(-1, lock.fd);
  EXPECT_FALSE(lock.locked);
}

// One test, because the process-wide lock keeps the first file it opened.
// The tries come once a second of the tests' clock, which takes no real
// time.
TEST(FileLock, WaitClientMutex) {
  ScopedTempDir tmp;
  ScopedRetryClock clock;
  double start = clock.now;
  EXPECT_EQ(ERR_OPEN, wait_client_mutex(tmp.file("missing").c_str(), 0));
  EXPECT_EQ(0, clock.waits);  // no time left for a retry
  EXPECT_EQ(ERR_OPEN, wait_client_mutex(tmp.file("missing").c_str(), 0.5));
  EXPECT_EQ(1, clock.waits);  // one retry a second later
  EXPECT_NEAR(start + 1, clock.now, 0.001);

  {
    LockHolder holder(tmp.file("lockfile"));
    ASSERT_TRUE(holder.held());
    start = clock.now;
    clock.waits = 0;
    EXPECT_EQ(ERR_ALREADY_RUNNING, wait_client_mutex(tmp.path().c_str(), 1.5));
    EXPECT_EQ(2, clock.waits);
    EXPECT_EQ(1.0, clock.longest);
    // The holder lets go during the first wait: the next try takes it.
    clock.waits = 0;
    clock.on_wait = [&] { holder.release(); };
    EXPECT_EQ(0, wait_client_mutex(tmp.path().c_str(), 10));
    EXPECT_EQ(1, clock.waits);
    clock.on_wait = nullptr;
  }
  EXPECT_EQ(ERR_FCNTL, lock_in_child(tmp.file("lockfile")));
  // Held by this process already: the first try succeeds.
  clock.waits = 0;
  EXPECT_EQ(0, wait_client_mutex(tmp.path().c_str(), 10));
  EXPECT_EQ(0, clock.waits);
}
