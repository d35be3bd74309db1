// proc/process_control_test.cpp - the runtime's calls on process trees:
// stopping, continuing and ending real trees, and the grace of an end on a
// fake table.
#include "proc/process_control.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "proc/proc_test_hooks.h"
#include "proc/proc_test_util.h"

namespace {

using kavri_test::fork_child_with_grandchild;
using kavri_test::proc_state;
using kavri_test::wait_state;

}  // namespace

TEST(ProcessControl, SuspendResumeAndKillDescendants) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  pid_t child = fork_child_with_grandchild(fds[1]);
  pid_t grandchild = 0;
  ASSERT_EQ(static_cast<ssize_t>(sizeof grandchild), read(fds[0], &grandchild, sizeof grandchild));
  close(fds[0]);
  close(fds[1]);

  suspend_or_resume_descendants(false);
  EXPECT_TRUE(wait_state(child, 'T'));
  EXPECT_TRUE(wait_state(grandchild, 'T'));
  suspend_or_resume_descendants(true);
  EXPECT_TRUE(wait_state(child, 'T', true));
  EXPECT_TRUE(wait_state(grandchild, 'T', true));
  EXPECT_EQ(0, suspend_or_resume_process(child, false));
  EXPECT_TRUE(wait_state(child, 'T'));
  EXPECT_EQ(0, suspend_or_resume_process(child, true));

  // With pid 0 every descendant gets SIGTERM; the call returns as soon as
  // they have ended (a zombie has).
  auto start = std::chrono::steady_clock::now();
  kill_descendants(0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  // The grandchild ends too; its new parent may leave it a zombie a while.
  bool gone = false;
  for (int i = 0; i < 500 && !gone; i++) {
    char s = proc_state(grandchild);
    gone = s == '?' || s == 'Z';
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

TEST(ProcessControl, KillDescendantsReturnsOnceTheTreeHasEnded) {
  pid_t child = fork();
  if (child == 0) {
    for (;;) pause();
  }
  auto start = std::chrono::steady_clock::now();
  kill_descendants(child);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_FALSE(any_process_exists({child}));  // reaped while waiting
}

// The root (the "task") ends on its SIGTERM; its child ignores it and is
// orphaned when the root ends, so no wait of the caller could see it. It
// is killed once the ten seconds of grace have passed, and the root's
// sibling outside the tree gets no signal at all.
TEST(ProcessControl, KillDescendantsGivesTenSecondsThenKills) {
  FakeProcessTable table;
  const int self = table.self(), root = self + 1, stubborn = self + 2, bystander = self + 3;
  table.proc(self).subreaper = false;  // the orphan goes to init
  table.add(root, self);
  table.add(stubborn, root, root).ignores_term = true;
  table.add(bystander, self);
  kill_descendants(table, root, TREE_END_GRACE_SECONDS);
  EXPECT_EQ('Z', table.state(root));
  EXPECT_EQ('Z', table.state(stubborn));
  EXPECT_EQ(1, table.proc(stubborn).st.ppid);  // it had left the tree
  EXPECT_EQ(1, table.sent_count(stubborn, SIGTERM));
  ASSERT_EQ(1, table.sent_count(stubborn, SIGKILL));
  for (const FakeProcessTable::SENT& s : table.sent) {
    EXPECT_NE(bystander, s.target);
    if (s.sig == SIGKILL) {
      EXPECT_GE(s.at, 10.0);
      EXPECT_LT(s.at, 10.1);
    }
  }
  EXPECT_EQ(0, table.sent_count(root, SIGKILL));
  EXPECT_LT(table.now(), 10.2);
}

// A process that not even SIGKILL ends (it waits in the kernel) is given
// a minute, then logged and left.
TEST(ProcessControl, KillDescendantsGivesUpOnAProcessStuckInTheKernel) {
  FakeProcessTable table;
  const int stuck = table.self() + 1;
  FakeProcessTable::FAKE_PROC& p = table.add(stuck, table.self());
  p.ignores_term = true;
  p.stuck = true;
  testing::internal::CaptureStderr();
  kill_descendants(table, 0, TREE_END_GRACE_SECONDS);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, log.find(" process " + std::to_string(stuck) +
                                        " does not end after SIGKILL; no longer waiting for it\n"))
      << log;
  EXPECT_GE(table.now(), 70.0);
  EXPECT_LT(table.now(), 70.2);
  EXPECT_EQ(0, table.sent_count(table.self(), SIGTERM));  // the caller is spared
}
