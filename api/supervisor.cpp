// api/supervisor.cpp - parallel mode: a supervising parent over a worker
// child.
#include "api/supervisor.h"

#include <signal.h>
#include <sys/wait.h>

#include "api/client_link.h"
#include "api/client_messages.h"
#include "api/crash_report.h"
#include "lib/tag_parse.h"
#include "lib/util.h"
#include "proc/child_program.h"

namespace {

// The status the supervisor finishes with when the worker has ended. A
// worker killed by a signal did not finish its work: the supervisor then
// finishes with the crash status, as the worker's own crash handler would
// have, so that no finish marker claims success.
int worker_result(int wait_status) noexcept {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  return KAVRI_SIGNAL_EXIT_CODE;
}

// The request of one control message that the supervisor acts on, the
// first present of suspend, resume, quit and abort. Returns
// TIMER_CONTINUE, or the status to end with after killing the worker.
int relay_control(const char* text, int child) noexcept {
  if (match_tag(text, "<suspend/>")) {
    kill(child, SIGSTOP);
  } else if (match_tag(text, "<resume/>")) {
    kill(child, SIGCONT);
  } else if (match_tag(text, "<quit/>")) {
    kill(child, SIGKILL);
    return 0;
  } else if (match_tag(text, "<abort/>")) {
    kill(child, SIGKILL);
    return EXIT_ABORTED_BY_CLIENT;
  }
  return TIMER_CONTINUE;
}

}  // namespace

SUPERVISION_END supervise_worker(int child) noexcept {
  SUPERVISION_END end;
  // The supervisor's passes are its ticks: they time the heartbeats and
  // the probes of the client's process as the timer thread's would.
  for (int pass = 1;; pass++) {
    kavri_sleep(TICK_SECONDS);
    if (APP_CLIENT_SHM* shm = client_shm()) {
      handle_heartbeat_msg(pass);
      char buf[MSG_CHANNEL_BUF_LEN];
      if (shm->shm->control_in.get_msg(buf)) {
        int status = relay_control(buf, child);
        if (status != TIMER_CONTINUE) {
          end.status = status;
          return end;
        }
      }
      if (client_dead(pass)) {
        kill(child, SIGKILL);
        end.status = 0;
        return end;
      }
    }
    if (pass % TICKS_PER_SECOND == 0) {
      int status = 0;
      if (waitpid_no_eintr(child, &status, WNOHANG) == child) {
        end.worker_ended = true;
        end.status = worker_result(status);
        return end;
      }
    }
  }
}
