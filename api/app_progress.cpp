// api/app_progress.cpp - what the application tells the runtime of its
// progress: fraction done, critical sections, CPU figures and its use of
// the network.
#include "api/app_progress.h"

#include "api/checkpoint_timer.h"
#include "api/init_data_file.h"
#include "api/runtime_state.h"
#include "kavri/kavri_api.h"
#include "proc/cpu_time.h"

// Declared in api/runtime_state.h, for the test hooks.
APP_PROGRESS g_app_progress;

namespace {

constexpr std::memory_order relaxed = std::memory_order_relaxed;

// User plus system CPU seconds of the whole process; 0 when unknown.
double process_cpu_seconds() noexcept {
  double t = 0;
  kavri_calling_thread_cpu_time(t);
  return t;
}

}  // namespace

const APP_PROGRESS& app_progress() noexcept { return g_app_progress; }

bool in_critical_section() noexcept { return g_app_progress.in_critical_section.load(relaxed) > 0; }

void start_progress(double wu_cpu_time) noexcept {
  APP_PROGRESS& p = g_app_progress;
  p.initial_wu_cpu_time.store(wu_cpu_time, relaxed);
  p.last_checkpoint_cpu_time.store(wu_cpu_time, relaxed);
  p.last_wu_cpu_time.store(wu_cpu_time, relaxed);
  p.fraction_done.store(-1, relaxed);
}

void record_wu_cpu_time(double cpu_time) noexcept {
  g_app_progress.last_wu_cpu_time.store(cpu_time, relaxed);
}

void network_became_available() noexcept { g_app_progress.have_network.store(false, relaxed); }

int kavri_fraction_done(double fraction) noexcept {
  g_app_progress.fraction_done.store(fraction, relaxed);
  return 0;
}

double kavri_get_fraction_done() noexcept { return g_app_progress.fraction_done.load(relaxed); }

int kavri_time_to_checkpoint() noexcept {
  if (!checkpoint_timer().ready_to_checkpoint.load(relaxed)) return 0;
  kavri_begin_critical_section();
  return 1;
}

int kavri_checkpoint_completed() noexcept {
  APP_PROGRESS& p = g_app_progress;
  double cpu = process_cpu_seconds() + runtime_init_data().wu_cpu_time;
  p.last_wu_cpu_time.store(cpu, relaxed);
  p.last_checkpoint_cpu_time.store(cpu, relaxed);
  restart_checkpoint_countdown();
  kavri_end_critical_section();
  clear_checkpoint_due();
  return 0;
}

int kavri_begin_critical_section() noexcept {
  g_app_progress.in_critical_section.fetch_add(1, relaxed);
  return 0;
}

int kavri_end_critical_section() noexcept {
  // Only the main thread changes the count, so a load and a store suffice.
  std::atomic<int>& count = g_app_progress.in_critical_section;
  int n = count.load(relaxed);
  if (n > 0) count.store(n - 1, relaxed);
  return 0;
}

int kavri_wu_cpu_time(double* cpu_time) noexcept {
  *cpu_time = g_app_progress.last_wu_cpu_time.load(relaxed);
  return 0;
}

double kavri_worker_thread_cpu_time() noexcept { return process_cpu_seconds(); }

int kavri_network_usage(double sent, double received) noexcept {
  g_app_progress.bytes_sent.store(sent, relaxed);
  g_app_progress.bytes_received.store(received, relaxed);
  return 0;
}

int kavri_need_network() noexcept {
  g_app_progress.want_network.store(true, relaxed);
  g_app_progress.have_network.store(true, relaxed);
  return 0;
}

int kavri_network_poll() noexcept { return g_app_progress.have_network.load(relaxed) ? 1 : 0; }

int kavri_network_done() noexcept {
  g_app_progress.want_network.store(false, relaxed);
  return 0;
}
