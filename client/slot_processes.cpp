// client/slot_processes.cpp - finding, waiting for and ending the job's
// processes through the tree below kavri-slot.
#include "client/slot_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "lib/util.h"
#include "proc/proc_platform.h"
#include "proc/proc_tree.h"

namespace {

constexpr double POLL_SECONDS = 0.05;
constexpr double KILL_ROUNDS_SECONDS = 2;
constexpr std::size_t COMMAND_SHOWN = 60;

// The command line of 'pid', its words separated by blanks; empty when it
// cannot be read (the process has gone).
std::string command_line(int pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/cmdline";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buf[COMMAND_SHOWN + 1];
  const ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  std::string text;
  for (ssize_t i = 0; i < n; ++i) text += buf[i] == '\0' ? ' ' : buf[i];
  return text;
}

}  // namespace

bool adopt_job_orphans() noexcept { return become_child_subreaper() == 0; }

std::vector<int> job_process_ids() noexcept {
  std::vector<PROC_STAT> tree;
  list_process_tree(procfs_table(), getpid(), tree);
  std::vector<int> pids;
  for (std::size_t i = 1; i < tree.size(); ++i) {
    if (!tree[i].ended()) pids.push_back(tree[i].pid);
  }
  return pids;
}

std::string describe_processes(const std::vector<int>& pids) {
  std::string text;
  for (int pid : pids) {
    std::string cmd = command_line(pid);
    if (cmd.empty()) continue;
    while (!cmd.empty() && cmd.back() == ' ') cmd.pop_back();
    if (cmd.size() > COMMAND_SHOWN) cmd = cmd.substr(0, COMMAND_SHOWN) + "...";
    if (!text.empty()) text += ", ";
    text += std::to_string(pid) + " (" + cmd + ")";
  }
  return text;
}

int reap_children(int app) noexcept {
  int app_status = -1;
  for (;;) {
    int st = 0;
    const pid_t r = waitpid(-1, &st, WNOHANG);
    if (r <= 0) break;
    if (r == app) app_status = st;
  }
  return app_status;
}

std::vector<int> wait_job_processes(double seconds) noexcept {
  const double until = dtime() + seconds;
  for (;;) {
    reap_children(0);
    std::vector<int> left = job_process_ids();
    if (left.empty() || dtime() >= until) return left;
    kavri_sleep(POLL_SECONDS);
  }
}

int kill_job_processes(int app) noexcept {
  std::vector<int> signalled;
  const double until = dtime() + KILL_ROUNDS_SECONDS;
  for (;;) {
    // A killed process turns into a zombie at once and drops out of the
    // list; what is left was forked meanwhile (or has not died yet).
    const std::vector<int> pids = job_process_ids();
    if (pids.empty() || dtime() >= until) break;
    for (int pid : pids) {
      if (kill(pid, SIGKILL) != 0) continue;
      if (std::find(signalled.begin(), signalled.end(), pid) == signalled.end()) {
        signalled.push_back(pid);
      }
    }
    kavri_sleep(POLL_SECONDS);
    // Adopted processes are ours to reap; the application is not.
    for (int pid : signalled) {
      if (pid != app) waitpid(pid, nullptr, WNOHANG);
    }
  }
  return static_cast<int>(signalled.size());
}
