// api/process_control_slowtest.cpp - stopping a tree whose descendants do
// not end: ten one-second checks, then a second round of SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "api/process_control.h"

TEST(ProcessControlSlow, KillDescendantsWaitsTenSecondsForStubbornChildren) {
  // The first child ends on SIGTERM; the second counts the SIGTERMs it
  // gets and ends on the second one.
  pid_t quick = fork();
  if (quick == 0) {
    for (;;) pause();
  }
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  pid_t stubborn = fork();
  if (stubborn == 0) {
    static volatile sig_atomic_t terms = 0;
    // SIGTERM stays blocked except inside sigsuspend, so a signal that
    // arrives between the test of the count and the wait is not lost.
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, &old);
    signal(SIGTERM, [](int) { terms = terms + 1; });
    char c = 1;
    if (write(fds[1], &c, 1) != 1) _exit(2);
    while (terms < 2) sigsuspend(&old);
    _exit(0);
  }
  char c;
  ASSERT_EQ(1, read(fds[0], &c, 1));  // its handler is in place
  auto start = std::chrono::steady_clock::now();
  kill_descendants(quick);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(took, 9.5);
  EXPECT_LT(took, 14);
  int status = 0;
  ASSERT_EQ(stubborn, waitpid(stubborn, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "it had its second SIGTERM";
}
