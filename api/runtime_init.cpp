// api/runtime_init.cpp - joining and leaving the runtime.
#include "api/runtime_init.h"

#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "api/crash_report.h"
#include "api/diagnostics.h"
#include "api/graphics_app.h"
#include "api/process_control.h"
#include "api/runtime_state.h"
#include "api/shmem.h"
#include "api/supervisor.h"
#include "api/timer_thread.h"
#include "lib/error_numbers.h"
#include "lib/msg_prefix.h"
#include "lib/util.h"

const char* api_version = "API_VERSION_7.1.3";

namespace {

constexpr std::memory_order relaxed = std::memory_order_relaxed;
constexpr double FINISH_PAUSE_SECONDS = 2;
constexpr long TIMER_INTERVAL_USEC = 100000;

const char* prefix() noexcept {
  // Start-up and shutdown run on the main thread only.
  static char buf[KAVRI_MSG_PREFIX_LEN];
  return kavri_msg_prefix(buf, sizeof buf);
}

// Attaches the client's segment; true when a whole segment is mapped. A
// segment smaller than the eight channels is refused, so that no channel
// can lie past the mapping's end.
bool attach_segment(int key) noexcept {
  RUNTIME_STATE& s = runtime_state();
  void* p = nullptr;
  if (key == SHM_MMAP_KEY) {
    struct stat st;
    if (stat(MMAPPED_FILE_NAME, &st) != 0 || st.st_size < static_cast<off_t>(SHM_SEGMENT_SIZE))
      return false;
    if (attach_shmem_mmap(MMAPPED_FILE_NAME, &p) != 0) return false;
  } else {
    if (attach_shmem(key, &p) != 0) return false;
    int id = shmget(key, 0, 0);
    struct shmid_ds ds;
    if (id < 0 || shmctl(id, IPC_STAT, &ds) != 0 || ds.shm_segsz < SHM_SEGMENT_SIZE) {
      detach_shmem(p);
      return false;
    }
  }
  s.shm_handle.shm = static_cast<SHARED_MEM*>(p);
  s.app_client_shm = &s.shm_handle;
  return true;
}

}  // namespace

int kavri_init() noexcept {
  if (!diagnostics_is_initialized()) {
    int rc = kavri_init_diagnostics(KAVRI_DIAG_DEFAULTS);
    if (rc) return rc;
  }
  KAVRI_OPTIONS opt = kavri_default_options();
  runtime_state().options = opt;
  return kavri_init_options(&opt);
}

int kavri_init_parallel() noexcept {
  if (!diagnostics_is_initialized()) {
    int rc = kavri_init_diagnostics(KAVRI_DIAG_DEFAULTS);
    if (rc) return rc;
  }
  KAVRI_OPTIONS opt = kavri_default_options();
  opt.fork_supervisor = 1;
  runtime_state().options = opt;
  return kavri_init_options(&opt);
}

int kavri_init_options(KAVRI_OPTIONS* opt) noexcept {
  RUNTIME_STATE& s = runtime_state();
  s.options = *opt;
  if (s.options.fork_supervisor) return run_parallel_mode();

  int rc = kavri_init_options_general(s.options);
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

int kavri_init_options_general(KAVRI_OPTIONS& opt) noexcept {
  RUNTIME_STATE& s = runtime_state();
  s.options = opt;
  if (!diagnostics_is_initialized()) {
    int rc = kavri_init_diagnostics(KAVRI_DIAG_DEFAULTS);
    if (rc) return rc;
  }
  s.client_lost.store(0, relaxed);
  s.suspended.store(0, relaxed);
  s.quit_requested.store(0, relaxed);
  s.abort_requested.store(0, relaxed);

  if (s.options.main_process) {
    int rc = s.file_lock.lock(LOCKFILE_NAME);
    if (rc) {
      std::fprintf(stderr, "%s Can't acquire lockfile (%d) - waiting %ds\n", prefix(), rc,
                   LOCK_RETRY_SECONDS);
      kavri_sleep(LOCK_RETRY_SECONDS);
      rc = s.file_lock.lock(LOCKFILE_NAME);
    }
    if (rc) {
      std::fprintf(stderr, "%s Can't acquire lockfile (%d) - exiting\n", prefix(), rc);
      // Only returns when the marker cannot be written; the slot belongs
      // to another instance, so start-up must not go on.
      return kavri_temporary_exit(LOCK_TEMPORARY_EXIT_DELAY, "Waiting to acquire lock");
    }
  }

  const APP_INIT_DATA& aid = runtime_init_data();
  if (kavri_parse_init_data_file() != 0) {
    s.standalone = true;
  } else if (s.standalone) {
    std::fprintf(stderr, "%s Standalone mode, so not using shared memory.\n", prefix());
  } else if (!attach_segment(aid.shm_key)) {
    s.app_client_shm = nullptr;
    std::fprintf(stderr, "%s Can't set up shared mem: %d. Will run in standalone mode.\n", prefix(),
                 -1);
    s.standalone = true;
  }

  s.initial_wu_cpu_time.store(aid.wu_cpu_time, relaxed);
  s.last_checkpoint_cpu_time.store(aid.wu_cpu_time, relaxed);
  s.last_wu_cpu_time.store(aid.wu_cpu_time, relaxed);
  s.fraction_done.store(-1, relaxed);
  restart_checkpoint_countdown();
  if (s.standalone) s.options.watch_client = 0;
  s.heartbeat_giveup_count.store(s.interrupt_count.load(relaxed) + HEARTBEAT_GIVEUP_TICKS, relaxed);
  return 0;
}

void kavri_finish(int status) noexcept {
  RUNTIME_STATE& s = runtime_state();
  s.fraction_done.store(1, relaxed);
  std::fprintf(stderr, "%s called kavri_finish\n", prefix());
  kavri_sleep(FINISH_PAUSE_SECONDS);  // the timer thread may send a last report
  s.g_sleep.store(true, relaxed);
  if (s.options.main_process && status == 0) {
    if (FILE* f = std::fopen(FINISH_MARKER_NAME, "w")) std::fclose(f);
  }
  kavri_exit(status);
}

int kavri_temporary_exit(int delay, const char* reason) noexcept {
  FILE* f = std::fopen(TEMPORARY_EXIT_NAME, "w");
  if (f == nullptr) return ERR_FOPEN;
  std::fprintf(f, "%d\n", delay);
  if (reason != nullptr) std::fprintf(f, "%s\n", reason);
  std::fclose(f);
  kavri_exit(0);
}

void kavri_exit(int status) noexcept { runtime_exit(status, false); }

void runtime_exit(int status, bool from_signal_handler) noexcept {
  RUNTIME_STATE& s = runtime_state();
  stop_graphics_apps();
  // A supervisor never leaves its worker behind: after a temporary exit
  // (the slot's lock held by another instance) the worker would go on
  // computing in a slot that is not ours.
  if (s.supervised_worker > 0) kill(s.supervised_worker, SIGKILL);
  if (s.options.main_process && s.file_lock.locked) {
    int rc = s.file_lock.unlock(LOCKFILE_NAME);
    if (rc) {
      std::fprintf(stderr, "%s Can't unlock lockfile (%d)\n", prefix(), rc);
      std::perror("file unlock failed");
    }
  }
  if (s.options.manage_descendants && !from_signal_handler) kill_descendants(0);
  kavri_finish_diag();
  std::fflush(nullptr);
  _exit(status);
}

int kavri_get_init_data(APP_INIT_DATA& aid) noexcept {
  aid = runtime_init_data();
  return 0;
}

int kavri_get_init_data_p(APP_INIT_DATA* aid) noexcept { return kavri_get_init_data(*aid); }

int kavri_is_standalone() noexcept { return runtime_state().standalone ? 1 : 0; }
