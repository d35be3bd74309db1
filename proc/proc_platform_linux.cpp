// proc/proc_platform_linux.cpp - the child subreaper and the parent-death
// signal (prctl).
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "proc/proc_platform.h"

int become_child_subreaper() noexcept { return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

void child_die_with_parent(pid_t parent) noexcept {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  // A parent that died before the request leaves the child with another
  // parent and no signal to come.
  if (::getppid() != parent) _exit(1);
}
