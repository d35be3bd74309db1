// proc/child_program.cpp - starting, polling and killing one child program.
#include "proc/child_program.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "lib/eintr.h"
#include "lib/error_numbers.h"
#include "lib/util.h"

int waitpid_no_eintr(int pid, int* status, int options) noexcept {
  return retry_on_eintr([&] { return waitpid(pid, status, options); });
}

int run_program(const char* dir, const char* file, int /*argc*/, char* const argv[], double wait,
                int& pid) noexcept {
  const pid_t child = fork();
  if (child < 0) return ERR_FORK;
  if (child == 0) {
    // The child must not inherit the signals its parent had blocked (the
    // runtime blocks some on its threads).
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (dir && dir[0] && chdir(dir) != 0) _exit(255);
    execv(file, argv);
    const int err = errno;
    perror("execv");
    _exit(err);
  }
  if (wait != 0) {
    kavri_sleep(3);
    int status = 0;
    if (waitpid_no_eintr(child, &status, WNOHANG) == child) return -1;
  }
  pid = child;
  return 0;
}

bool process_exists(int pid) noexcept {
  int status = 0;
  return waitpid_no_eintr(pid, &status, WNOHANG) == 0;
}

int get_exit_status(int pid) noexcept {
  int status = 0;
  if (waitpid_no_eintr(pid, &status, 0) < 0) return -1;
  return status;
}

int kill_program(int pid) noexcept {
  // kill(0) and kill(-1) would signal the caller's process group or every
  // process the user may signal.
  if (pid <= 0) return -1;
  return kill(pid, SIGKILL);
}
