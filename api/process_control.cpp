// api/process_control.cpp - signalling and stopping process trees.
#include "api/process_control.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "api/proc_tree.h"
#include "lib/util.h"

namespace {

// Ten rounds with a one-second sleep between checks set how long a tree may take to end before
// SIGTERM is repeated.
inline constexpr int KILL_WAIT_ROUNDS = 10;

}  // namespace

int suspend_or_resume_process(int pid, bool resume) noexcept {
  return ::kill(pid, resume ? SIGCONT : SIGSTOP);
}

void suspend_or_resume_descendants(bool resume) noexcept {
  std::vector<int> pids;
  get_descendants(static_cast<int>(getpid()), pids);
  for (int pid : pids) suspend_or_resume_process(pid, resume);
}

void kill_all(const std::vector<int>& pids) noexcept {
  for (int pid : pids) ::kill(pid, SIGTERM);
}

bool any_process_exists(const std::vector<int>& pids) noexcept {
  for (int pid : pids) {
    int status;
    // Zero means a running child, a pid one just reaped. Both count, so an ended child costs one
    // more round before the wait gives -1.
    if (::waitpid(pid, &status, WNOHANG) >= 0) return true;
  }
  return false;
}

void kill_descendants(int pid) noexcept {
  std::vector<int> descendants;
  // Listed before the signal, because descendants of a process that has ended get another parent
  // and would drop out of a later walk.
  get_descendants(static_cast<int>(getpid()), descendants);
  if (pid == 0) {
    kill_all(descendants);
    return;
  }
  ::kill(pid, SIGTERM);
  for (int round = 0; round < KILL_WAIT_ROUNDS; round++) {
    if (!any_process_exists(descendants)) return;
    kavri_sleep(1);
  }
  kill_all(descendants);
  std::vector<int> fresh;
  get_descendants(static_cast<int>(getpid()), fresh);
  kill_all(fresh);
}
