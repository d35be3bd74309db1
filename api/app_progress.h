// api/app_progress.h - what the application tells the runtime of its
// progress: fraction done, critical sections, CPU figures and its use of
// the network.
//
// The application's calls (kavri_api.h) write these figures on the main
// thread; the timer thread reads them for its status report and its
// decisions, and writes only the two noted below. Each field is one atomic
// word; relaxed ordering is enough because no field guards other memory.
// The critical-section and checkpoint calls work before start-up too.
#pragma once

#include <atomic>

/// The application's figures. One instance, in app_progress.cpp; other
/// files read it through app_progress().
struct APP_PROGRESS {
  std::atomic<double> fraction_done{-1};    // main thread; -1: none reported
  std::atomic<int> in_critical_section{0};  // main thread; open sections, never below 0
  std::atomic<double> bytes_sent{0};        // main thread
  std::atomic<double> bytes_received{0};    // main thread
  std::atomic<bool> want_network{false};    // main thread
  // Set by the main thread (kavri_need_network), cleared by the timer
  // thread on the client's "<network_available/>".
  std::atomic<bool> have_network{false};
  // CPU seconds of the job: from earlier runs (start-up), at the last
  // checkpoint (main thread), and as last computed (the checkpoint calls on
  // the main thread, the automatic status report on the timer thread).
  std::atomic<double> initial_wu_cpu_time{0};
  std::atomic<double> last_checkpoint_cpu_time{0};
  std::atomic<double> last_wu_cpu_time{0};
};

/// Read-only view for every thread.
const APP_PROGRESS& app_progress() noexcept;

/// True while the application holds a critical section open.
bool in_critical_section() noexcept;

/// Start-up: the job's CPU seconds of earlier runs become the initial, the
/// checkpoint and the last figure; no fraction is reported yet.
void start_progress(double wu_cpu_time) noexcept;

/// Timer thread: the CPU figure its automatic status report computed.
void record_wu_cpu_time(double cpu_time) noexcept;
/// Timer thread: the client said the network is available.
void network_became_available() noexcept;
