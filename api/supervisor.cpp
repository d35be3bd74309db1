// api/supervisor.cpp - parallel mode: a supervising parent over a worker child.
#include "api/supervisor.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "api/crash_report.h"
#include "api/runtime_init.h"
#include "api/runtime_state.h"
#include "api/timer_thread.h"
#include "lib/error_numbers.h"
#include "lib/tag_parse.h"
#include "lib/util.h"

namespace {

constexpr std::memory_order relaxed = std::memory_order_relaxed;

// The status the supervisor finishes with when the worker has ended. A
// worker killed by a signal did not finish its work: the supervisor then
// finishes with the crash status, as the worker's own crash handler would
// have, so that no finish marker claims success.
int worker_result(int wait_status) noexcept {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  return KAVRI_SIGNAL_EXIT_CODE;
}

[[noreturn]] void supervise(pid_t child) noexcept {
  RUNTIME_STATE& s = runtime_state();
  for (int pass = 1;; pass++) {
    kavri_sleep(TICK_SECONDS);
    s.interrupt_count.fetch_add(1, relaxed);
    if (s.app_client_shm != nullptr) {
      handle_heartbeat_msg();
      char buf[MSG_CHANNEL_BUF_LEN];
      if (s.app_client_shm->shm->control_in.get_msg(buf)) {
        if (match_tag(buf, "<suspend/>")) {
          kill(child, SIGSTOP);
        } else if (match_tag(buf, "<resume/>")) {
          kill(child, SIGCONT);
        } else if (match_tag(buf, "<quit/>")) {
          kill(child, SIGKILL);
          std::exit(0);
        } else if (match_tag(buf, "<abort/>")) {
          kill(child, SIGKILL);
          std::exit(EXIT_ABORTED_BY_CLIENT);
        }
      }
      if (client_dead()) {
        kill(child, SIGKILL);
        std::exit(0);
      }
    }
    if (pass % TICKS_PER_SECOND == 0) {
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == child) {
        s.supervised_worker = 0;  // reaped: its pid may be reused
        kavri_finish(worker_result(status));
      }
    }
  }
}

}  // namespace

int run_parallel_mode() noexcept {
  RUNTIME_STATE& s = runtime_state();
  pid_t child = fork();
  if (child < 0) return ERR_FORK;
  if (child == 0) {
    s.options.main_process = 0;
    s.options.watch_client = 0;
    s.options.process_control_enabled = 0;
    s.options.fork_supervisor = 0;
    s.options.manage_descendants = 0;
    return kavri_init_options(&s.options);
  }
  s.supervised_worker = child;
  s.options.auto_status_reports = 0;
  int rc = kavri_init_options_general(s.options);
  if (rc) {
    kill(child, SIGKILL);
    return rc;
  }
  supervise(child);
}
