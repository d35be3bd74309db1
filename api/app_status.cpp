// api/app_status.cpp - the application's calls on status, progress,
// checkpoints, critical sections and the network.
#include "api/app_status.h"

#include <cstdio>
#include <cstring>

#include "api/app_init_data.h"
#include "api/runtime_state.h"
#include "lib/error_numbers.h"

namespace {

// Implements the application's calls as short reads and writes of the atomics in the runtime state
// that the timer thread also uses. Relaxed order keeps each value whole but promises nothing about
// the order in which the other thread sees several of them. A checkpoint runs through a pair of
// calls: kavri_time_to_checkpoint opens a critical section when one is due, and
// kavri_checkpoint_completed closes it. Direct status reports are built as text and sent on the
// segment's status channel.
constexpr std::memory_order relaxed = std::memory_order_relaxed;

// Appends a formatted piece to 'buf' (of STATUS_MSG_LEN bytes), cut at the
// buffer's end.
void append(char* buf, const char* format, double value) noexcept {
  std::size_t n = std::strlen(buf);
  // One byte is kept for the terminator: with 1000 characters in the buffer 23 more fit, with 1023
  // nothing is added.
  if (n + 1 < STATUS_MSG_LEN) std::snprintf(buf + n, STATUS_MSG_LEN - n, format, value);
}

}  // namespace

// The fields are loaded one after another, so the record can mix values from before and after an
// update by the other thread.
int kavri_get_status(KAVRI_STATUS* status) noexcept {
  RUNTIME_STATE& s = runtime_state();
  status->client_lost = s.client_lost.load(relaxed);
  status->suspended = s.suspended.load(relaxed);
  status->quit_requested = s.quit_requested.load(relaxed);
  status->reread_requested = s.reread_requested.load(relaxed);
  status->abort_requested = s.abort_requested.load(relaxed);
  status->wss = s.wss.load(relaxed);
  status->max_wss = s.max_wss.load(relaxed);
  status->network_suspended = s.network_suspended.load(relaxed);
  return 0;
}

int kavri_fraction_done(double fraction) noexcept {
  runtime_state().fraction_done.store(fraction, relaxed);
  return 0;
}

double kavri_get_fraction_done() noexcept { return runtime_state().fraction_done.load(relaxed); }

int kavri_report_app_status(double cpu_time, double checkpoint_cpu_time,
                            double fraction_done) noexcept {
  return kavri_report_app_status_aux(cpu_time, checkpoint_cpu_time, fraction_done, 0, 0, 0);
}

int kavri_report_app_status_aux(double cpu_time, double checkpoint_cpu_time, double fraction_done,
                                int other_pid, double bytes_sent, double bytes_received) noexcept {
  RUNTIME_STATE& s = runtime_state();
  if (s.standalone || s.app_client_shm == nullptr) return 0;
  char msg[STATUS_MSG_LEN];
  std::snprintf(msg, sizeof msg,
                "<current_cpu_time>%e</current_cpu_time>\n"
                "<checkpoint_cpu_time>%e</checkpoint_cpu_time>\n"
                "<fraction_done>%e</fraction_done>\n",
                cpu_time, checkpoint_cpu_time, fraction_done);
  if (other_pid) {
    std::size_t n = std::strlen(msg);
    std::snprintf(msg + n, sizeof msg - n, "<other_pid>%d</other_pid>\n", other_pid);
  }
  if (bytes_sent) append(msg, "<bytes_sent>%f</bytes_sent>\n", bytes_sent);
  if (bytes_received) append(msg, "<bytes_received>%f</bytes_received>\n", bytes_received);
  return s.app_client_shm->shm->status_out.send_msg(msg) ? 0 : ERR_WRITE;
}

// After a return of 1 the section stays open until the caller reports the checkpoint as completed;
// after 0 there is nothing to close.
int kavri_time_to_checkpoint() noexcept {
  if (!runtime_state().ready_to_checkpoint.load(relaxed)) return 0;
  kavri_begin_critical_section();
  return 1;
}

int kavri_checkpoint_completed() noexcept {
  RUNTIME_STATE& s = runtime_state();
  // The process clock covers this run only, so the time of earlier runs is added: 3 s now and 12.5
  // s before give 15.5.
  double cpu = process_cpu_time() + runtime_init_data().wu_cpu_time;
  s.last_wu_cpu_time.store(cpu, relaxed);
  s.last_checkpoint_cpu_time.store(cpu, relaxed);
  restart_checkpoint_countdown();
  kavri_end_critical_section();
  s.ready_to_checkpoint.store(false, relaxed);
  return 0;
}

int kavri_set_min_checkpoint_period(int seconds) noexcept {
  RUNTIME_STATE& s = runtime_state();
  s.app_min_checkpoint_period.store(seconds, relaxed);
  if (s.time_until_checkpoint.load(relaxed) < seconds)
    s.time_until_checkpoint.store(seconds, relaxed);
  return 0;
}

int kavri_begin_critical_section() noexcept {
  runtime_state().in_critical_section.fetch_add(1, relaxed);
  return 0;
}

int kavri_end_critical_section() noexcept {
  // Only the main thread changes the count, so a load and a store suffice.
  std::atomic<int>& count = runtime_state().in_critical_section;
  int n = count.load(relaxed);
  // With two sections open the count drops to 1 and the program is still inside one. At 0 it stays
  // 0, so a surplus call cannot cancel a later begin.
  if (n > 0) count.store(n - 1, relaxed);
  return 0;
}

int kavri_wu_cpu_time(double& cpu_time) noexcept {
  cpu_time = runtime_state().last_wu_cpu_time.load(relaxed);
  return 0;
}

double kavri_worker_thread_cpu_time() noexcept { return process_cpu_time(); }

double kavri_elapsed_time() noexcept {
  // Counts ticks instead of reading a clock: 25 ticks of 0.1 s give 2.5.
  return runtime_state().running_interrupt_count.load(relaxed) * TICK_SECONDS;
}

void kavri_network_usage(double sent, double received) noexcept {
  runtime_state().bytes_sent.store(sent, relaxed);
  runtime_state().bytes_received.store(received, relaxed);
}

void kavri_need_network() noexcept {
  runtime_state().want_network.store(true, relaxed);
  runtime_state().have_network.store(true, relaxed);
}

int kavri_network_poll() noexcept { return runtime_state().have_network.load(relaxed) ? 1 : 0; }

void kavri_network_done() noexcept { runtime_state().want_network.store(false, relaxed); }

// There is one slot, so a new callback replaces the earlier one. It runs on the timer thread, so
// data it shares with the main thread needs atomics or a lock.
int kavri_register_timer_callback(void (*callback)()) noexcept {
  runtime_state().timer_callback.store(callback, relaxed);
  return 0;
}
