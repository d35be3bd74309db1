// proc/child_program.cpp - starting, polling and killing child programs, and CPU time.
#include "proc/child_program.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lib/eintr.h"
#include "lib/error_numbers.h"
#include "lib/file_open.h"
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

int kavri_calling_thread_cpu_time(double& t) noexcept {
  rusage ru{};
  if (getrusage(RUSAGE_SELF, &ru) != 0) return ERR_GETRUSAGE;
  t = static_cast<double>(ru.ru_utime.tv_sec) + ru.ru_utime.tv_usec / 1e6 +
      static_cast<double>(ru.ru_stime.tv_sec) + ru.ru_stime.tv_usec / 1e6;
  return 0;
}

double linux_cpu_time(int pid) noexcept {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE* f = kavri_fopen(path, "r");
  if (!f) return 0;
  char line[1024];
  const bool got = fgets(line, sizeof line, f) != nullptr;
  fclose(f);
  if (!got) return 0;
  // The command name (field 2) is in parentheses and may itself hold blanks
  // and parentheses, so the fields are counted from the last ")": state is
  // field 3, user and system ticks are fields 14 and 15.
  const char* rest = strrchr(line, ')');
  if (!rest) return 0;
  unsigned long utime = 0, stime = 0;
  if (sscanf(rest + 1, "%*s%*s%*s%*s%*s%*s%*s%*s%*s%*s%*s%lu%lu", &utime, &stime) != 2) return 0;
  // The file counts in the kernel's user-visible clock ticks (100 a second).
  const long ticks = sysconf(_SC_CLK_TCK);
  return static_cast<double>(utime + stime) / static_cast<double>(ticks > 0 ? ticks : 100);
}
