// api/runtime_state.cpp - process-wide state shared by the runtime's modules.
#include "api/runtime_state.h"

#include <sys/resource.h>

#include <algorithm>
#include <initializer_list>
#include <limits>

#include "api/app_init_data.h"
#include "api/graphics_app.h"
#include "api/trickle.h"

namespace {

// Owns the single state record that the runtime's modules reach through runtime_state(), and
// supplies the default options, the checkpoint countdown and the CPU time reading. The countdown
// combines the init data with the application's minimum, so the init data has to be parsed before
// it is restarted.
RUNTIME_STATE g_state;

}  // namespace

RUNTIME_STATE& runtime_state() noexcept { return g_state; }

KAVRI_OPTIONS kavri_default_options() noexcept {
  // Options not set below keep the initial values that KAVRI_OPTIONS gives them.
  KAVRI_OPTIONS o;
  o.main_process = 1;
  o.watch_client = 1;
  o.trickle_up_enabled = 1;
  o.trickle_down_enabled = 1;
  o.process_control_enabled = 1;
  o.auto_status_reports = 1;
  o.act_directly = 1;
  return o;
}

namespace {

// The init data's period in whole seconds. A period beyond any count is
// the longest wait; one that is not a number counts as none given.
int whole_seconds(double period) noexcept {
  if (!(period == period)) return 0;
  if (period >= static_cast<double>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  if (period <= static_cast<double>(std::numeric_limits<int>::min()))
    return std::numeric_limits<int>::min();
  return static_cast<int>(period);
}

}  // namespace

void restart_checkpoint_countdown() noexcept {
  int period = whole_seconds(runtime_init_data().checkpoint_period);
  int wanted = std::max(period, g_state.app_min_checkpoint_period.load(std::memory_order_relaxed));
  g_state.time_until_checkpoint.store(wanted == 0 ? DEFAULT_CHECKPOINT_PERIOD : wanted,
                                      std::memory_order_relaxed);
}

double process_cpu_time() noexcept {
  struct rusage ru;
  // A failed reading looks the same as no CPU time used.
  if (getrusage(RUSAGE_SELF, &ru) != 0) return 0;
  // 1 s and 500000 microseconds of user time plus 250000 microseconds of system time give 1.75.
  return static_cast<double>(ru.ru_utime.tv_sec) + static_cast<double>(ru.ru_utime.tv_usec) / 1e6 +
         static_cast<double>(ru.ru_stime.tv_sec) + static_cast<double>(ru.ru_stime.tv_usec) / 1e6;
}

void runtime_state_reset_for_test() noexcept {
  RUNTIME_STATE& s = g_state;
  s.options = KAVRI_OPTIONS{};
  s.standalone = false;
  s.app_client_shm = nullptr;
  s.supervised_worker = 0;
  s.shm_handle.shm = nullptr;
  for (std::atomic<int>* w :
       {&s.client_lost, &s.suspended, &s.quit_requested, &s.reread_requested, &s.abort_requested,
        &s.network_suspended, &s.interrupt_count, &s.running_interrupt_count,
        &s.heartbeat_giveup_count, &s.worker_thread_exit_status, &s.in_critical_section,
        &s.app_min_checkpoint_period}) {
    w->store(0);
  }
  for (std::atomic<double>* d :
       {&s.wss, &s.max_wss, &s.bytes_sent, &s.bytes_received, &s.initial_wu_cpu_time,
        &s.last_checkpoint_cpu_time, &s.last_wu_cpu_time}) {
    d->store(0);
  }
  for (std::atomic<bool>* b :
       {&s.ready_to_checkpoint, &s.suspend_request, &s.worker_thread_exit_flag, &s.want_network,
        &s.g_sleep, &s.have_network}) {
    b->store(false);
  }
  s.fraction_done.store(-1);
  s.timer_callback.store(nullptr);
  trickle_reset_for_test();
  graphics_reset_for_test();
  s.time_until_checkpoint.store(DEFAULT_CHECKPOINT_PERIOD);
}
