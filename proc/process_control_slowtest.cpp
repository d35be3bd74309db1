// proc/process_control_slowtest.cpp - ending a tree one of whose processes
// ignores the termination signal: the ten seconds of grace, then SIGKILL,
// and nothing outside the tree is touched.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "proc/process_control.h"

TEST(ProcessControlSlow, KillDescendantsGivesTenSecondsThenKills) {
  // The root (the "task") ends on its SIGTERM; its child ignores it and is
  // orphaned when the root ends, so no wait of the caller can see it.
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  pid_t root = fork();
  if (root == 0) {
    pid_t stubborn = fork();
    if (stubborn == 0) {
      signal(SIGTERM, SIG_IGN);
      for (;;) pause();
    }
    if (write(fds[1], &stubborn, sizeof stubborn) != sizeof stubborn) _exit(2);
    for (;;) pause();
  }
  pid_t bystander = fork();  // a sibling outside the tree
  if (bystander == 0) {
    for (;;) pause();
  }
  pid_t stubborn = 0;
  ASSERT_EQ(static_cast<ssize_t>(sizeof stubborn), read(fds[0], &stubborn, sizeof stubborn));
  usleep(100000);  // its SIG_IGN is in place
  PROC_ID stubborn_id;
  ASSERT_TRUE(proc_id_of(stubborn, stubborn_id));

  auto start = std::chrono::steady_clock::now();
  kill_descendants(root);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(took, 9.5);
  EXPECT_LT(took, 14);
  EXPECT_FALSE(proc_id_alive(stubborn_id));
  int status = 0;
  EXPECT_EQ(0, waitpid(bystander, &status, WNOHANG)) << "the sibling was not signalled";
  kill(bystander, SIGKILL);
  waitpid(bystander, nullptr, 0);
  waitpid(root, nullptr, 0);
}
