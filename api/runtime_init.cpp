// api/runtime_init.cpp - joining the runtime.
#include "api/runtime_init.h"

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>

#include "api/app_progress.h"
#include "api/checkpoint_timer.h"
#include "api/client_link.h"
#include "api/client_messages.h"
#include "api/diagnostics.h"
#include "api/init_data_file.h"
#include "api/runtime_exit.h"
#include "api/runtime_options.h"
#include "api/slot_lock.h"
#include "api/supervisor.h"
#include "api/timer_thread.h"
#include "lib/error_numbers.h"
#include "lib/msg_prefix.h"
#include "lib/util.h"
#include "proc/proc_platform.h"

// Brings a process into the runtime and takes it out again, with the shared RUNTIME_STATE carrying
// what both ends need. kavri_init and kavri_init_parallel make diagnostics ready, build default
// options and hand over to kavri_init_options, which either goes to the supervisor mode or runs
// the general part, then the timer thread, then the SIGALRM timer. The general part takes the lock
// before reading the init data, and falls back to standalone mode when it has no usable segment.
// kavri_finish and kavri_temporary_exit leave their marker files first and then end through
// runtime_exit.
const char* api_version = "API_VERSION_7.1.3";

namespace {

constexpr long TIMER_INTERVAL_USEC = 100000;

int init_diagnostics_once() noexcept {
  if (diagnostics_is_initialized()) return 0;
  return kavri_init_diagnostics(KAVRI_DIAG_DEFAULTS);
}

// The start-up of a process with a timer thread: the general part, the
// thread, the SIGALRM handler and the interval timer.
int start_with_timer_thread() noexcept {
  KAVRI_OPTIONS options = runtime_options();
  int rc = kavri_init_options_general(options);
  if (rc) return rc;
  rc = start_timer_thread();
  if (rc) return rc;

  struct sigaction action = {};
  action.sa_handler = worker_signal_handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  rc = sigaction(SIGALRM, &action, nullptr);
  if (rc) {
    std::perror("kavri start_timer_thread() sigaction");
    return rc;
  }
  struct itimerval interval = {};
  interval.it_value.tv_usec = TIMER_INTERVAL_USEC;
  interval.it_interval.tv_usec = TIMER_INTERVAL_USEC;
  rc = setitimer(ITIMER_REAL, &interval, nullptr);
  if (rc) {
    std::perror("kavri start_timer_thread() setitimer");
    return rc;
  }
  return 0;
}

// Parallel mode. The child (the worker) goes on with the start-up of a
// plain worker (no lock file, no client watching, no process control) and
// returns to the application. The parent takes the lock file, reads the
// init data, attaches the segment and supervises; it returns only when its
// own start-up fails (the child is then killed), and otherwise ends the
// process as the supervision's outcome says.
int start_parallel() noexcept {
  const pid_t supervisor_pid = getpid();
  pid_t child = fork();
  if (child < 0) return ERR_FORK;
  if (child == 0) {
    // The worker never outlives its supervisor: a supervisor killed
    // outright (a crash, or the client's SIGKILL) takes the worker with it,
    // so a restarted job never finds an old worker still writing its files.
    child_die_with_parent(supervisor_pid);
    KAVRI_OPTIONS worker = runtime_options();
    worker.main_process = 0;
    worker.watch_client = 0;
    worker.process_control_enabled = 0;
    worker.fork_supervisor = 0;
    worker.manage_descendants = 0;
    set_runtime_options(worker);
    return start_with_timer_thread();
  }
  set_supervised_worker(child);
  KAVRI_OPTIONS supervisor = runtime_options();
  supervisor.auto_status_reports = 0;
  int rc = kavri_init_options_general(supervisor);
  if (rc) {
    kill(child, SIGKILL);
    return rc;
  }
  SUPERVISION_END end = supervise_worker(child);
  if (end.worker_ended) {
    set_supervised_worker(0);  // reaped: its pid may be reused
    kavri_finish(end.status);
  }
  exit_keeping_lock_file(end.status);
}

}  // namespace

int kavri_init() noexcept {
  int rc = init_diagnostics_once();
  if (rc) return rc;
  KAVRI_OPTIONS opt = kavri_default_options();
  set_runtime_options(opt);
  return kavri_init_options(&opt);
}

int kavri_init_parallel() noexcept {
  int rc = init_diagnostics_once();
  if (rc) return rc;
  KAVRI_OPTIONS opt = kavri_default_options();
  opt.fork_supervisor = 1;
  set_runtime_options(opt);
  return kavri_init_options(&opt);
}

int kavri_init_options(KAVRI_OPTIONS* opt) noexcept {
  set_runtime_options(*opt);
  if (opt->fork_supervisor) return start_parallel();
  return start_with_timer_thread();
}

int kavri_init_options_general(KAVRI_OPTIONS& opt) noexcept {
  set_runtime_options(opt);
  int rc = init_diagnostics_once();
  if (rc) return rc;
  clear_client_requests();

  if (opt.main_process) {
    rc = take_slot_lock();
    if (rc) {
      log_line("Can't acquire lockfile (%d) - waiting %ds\n", rc, LOCK_RETRY_SECONDS);
      kavri_sleep(LOCK_RETRY_SECONDS);
      rc = take_slot_lock();
    }
    if (rc) {
      log_line("Can't acquire lockfile (%d) - exiting\n", rc);
      // Only returns when the marker cannot be written; the slot belongs
      // to another instance, so start-up must not go on.
      return kavri_temporary_exit(LOCK_TEMPORARY_EXIT_DELAY, "Waiting to acquire lock");
    }
  }

  const APP_INIT_DATA& aid = runtime_init_data();
  if (kavri_parse_init_data_file() != 0) {
    set_standalone();
  } else if (runtime_standalone()) {
    log_line("Standalone mode, so not using shared memory.\n");
  } else if (!attach_client_segment(aid.shm_key)) {
    log_line("Can't set up shared mem: %d. Will run in standalone mode.\n", -1);
    set_standalone();
  }

  start_progress(aid.wu_cpu_time);
  restart_checkpoint_countdown();
  if (runtime_standalone()) {
    KAVRI_OPTIONS options = runtime_options();
    options.watch_client = 0;
    set_runtime_options(options);
  }
  restart_heartbeat_giveup(timer_interrupt_count());
  return 0;
}

int kavri_get_init_data(APP_INIT_DATA& aid) noexcept {
  aid = runtime_init_data();
  return 0;
}

int kavri_get_init_data_p(APP_INIT_DATA* aid) noexcept { return kavri_get_init_data(*aid); }
