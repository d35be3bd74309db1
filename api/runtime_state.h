// api/runtime_state.h - process-wide state shared by the runtime's modules.
//
// Runtime internal. Two threads use it without locks: the main thread
// (the application and its SIGALRM handler) and the timer thread. Every
// field that changes after start-up is an atomic word, written by the one
// thread named beside it; relaxed ordering is enough because no field
// guards other memory (the channels carry their own ordering).
#pragma once

#include <atomic>

#include "api/app_client_shm.h"
#include "api/kavri_options.h"
#include "lib/file_lock.h"

inline constexpr const char* LOCKFILE_NAME = "kavri_lockfile";
inline constexpr const char* FINISH_MARKER_NAME = "kavri_finish_called";
inline constexpr const char* TEMPORARY_EXIT_NAME = "kavri_temporary_exit";
inline constexpr int TICKS_PER_SECOND = 10;
inline constexpr double TICK_SECONDS = 0.1;
inline constexpr int HEARTBEAT_GIVEUP_TICKS = 300;  // 30 seconds
inline constexpr int CLIENT_PID_PROBE_TICKS = 100;  // every 10 seconds
inline constexpr int DEFAULT_CHECKPOINT_PERIOD = 300;
inline constexpr int LOCK_RETRY_SECONDS = 35;
inline constexpr int LOCK_TEMPORARY_EXIT_DELAY = 600;
inline constexpr int EXIT_ABORTED_BY_CLIENT = 194;

struct RUNTIME_STATE {
  // Set during start-up on the main thread, before the timer thread
  // exists; read-only afterwards.
  KAVRI_OPTIONS options;
  bool standalone = false;
  APP_CLIENT_SHM* app_client_shm = nullptr;  // null when no segment is attached
  APP_CLIENT_SHM shm_handle;
  FILE_LOCK file_lock;
  // Parallel mode, in the supervisor: the worker child while it may still
  // run (0 once reaped, or when there is none). Main thread only.
  int supervised_worker = 0;

  // Written by the timer thread (the status record and its own counters).
  std::atomic<int> client_lost{0};
  std::atomic<int> suspended{0};
  std::atomic<int> quit_requested{0};
  std::atomic<int> reread_requested{0};
  std::atomic<int> abort_requested{0};
  std::atomic<double> wss{0};
  std::atomic<double> max_wss{0};
  std::atomic<int> network_suspended{0};
  std::atomic<int> interrupt_count{0};
  std::atomic<int> running_interrupt_count{0};
  std::atomic<int> heartbeat_giveup_count{0};
  std::atomic<bool> ready_to_checkpoint{false};
  std::atomic<bool> suspend_request{false};
  std::atomic<bool> worker_thread_exit_flag{false};
  std::atomic<int> worker_thread_exit_status{0};

  // Written by the main thread.
  std::atomic<double> fraction_done{-1};
  std::atomic<int> in_critical_section{0};
  std::atomic<double> bytes_sent{0};
  std::atomic<double> bytes_received{0};
  std::atomic<bool> want_network{false};
  std::atomic<bool> g_sleep{false};
  std::atomic<int> app_min_checkpoint_period{0};
  std::atomic<void (*)()> timer_callback{nullptr};
  std::atomic<double> initial_wu_cpu_time{0};
  std::atomic<double> last_checkpoint_cpu_time{0};

  // Written by both: the countdown (the timer thread counts down, the
  // checkpoint calls restart it), the last CPU figure, and have_network
  // (set by the application, cleared on the client's notice).
  std::atomic<int> time_until_checkpoint{DEFAULT_CHECKPOINT_PERIOD};
  std::atomic<double> last_wu_cpu_time{0};
  std::atomic<bool> have_network{false};
};

/// The runtime's one state record.
RUNTIME_STATE& runtime_state() noexcept;

/// Restarts the checkpoint countdown: the larger of the init data's
/// checkpoint period (whole seconds) and the application's minimum, or
/// 300 seconds when that is 0.
void restart_checkpoint_countdown() noexcept;

/// User plus system CPU seconds of the whole process.
double process_cpu_time() noexcept;

/// Test only: puts every field back to its value before start-up.
void runtime_state_reset_for_test() noexcept;
