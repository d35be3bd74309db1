// client/slot_check.cpp - the job file check before a session.
#include "client/slot_check.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

// Runs the wrapper's check in a child process whose standard output is a pipe, then decides what
// the user sees of it. The parent reads the pipe to its end before it reaps the child, because a
// report larger than the pipe holds would otherwise block both. The status returned here is what
// show_check_findings takes together with the report.
int run_job_check(const std::string& wrapper, const std::string& job_xml, std::string& report) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    report = "kavri-slot: can't check the job file: " + std::string(std::strerror(errno)) + "\n";
    return -1;
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    report = "kavri-slot: can't check the job file: " + std::string(std::strerror(errno)) + "\n";
    return -1;
  }
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    std::vector<char*> argv = {const_cast<char*>(wrapper.c_str()), const_cast<char*>("--check"),
                               const_cast<char*>(job_xml.c_str()), nullptr};
    execv(argv[0], argv.data());
    // 127 is above 1, so the parent reports that the check could not be run.
    _exit(127);
  }
  // While the parent held this end open, read would never see the end of the report.
  close(pipe_fds[1]);
  report.clear();
  char buf[4096];
  for (;;) {
    const ssize_t n = read(pipe_fds[0], buf, sizeof buf);
    if (n > 0) {
      report.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Statuses 0 and 1 are results of the check. Others, or death by a signal, replace whatever
  // report was collected.
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    report = "kavri-slot: can't check the job file with " + wrapper + "\n";
    return -1;
  }
  return WEXITSTATUS(status);
}

// A status of -1 is printed too, since 'report' then holds the reason.
void show_check_findings(int status, const std::string& report) {
  // A report of a clean file is its summary line alone.
  if (status == 0 && report.find(": warning: ") == std::string::npos) return;
  std::fputs(report.c_str(), stderr);
  if (status == 1) {
    std::fputs(
        "kavri-slot: the job file has errors; starting the job anyway, as the client would\n",
        stderr);
  }
  std::fflush(stderr);
}
