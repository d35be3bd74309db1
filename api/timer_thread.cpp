// api/timer_thread.cpp - the timer thread and the main thread's SIGALRM
// handler.
#include "api/timer_thread.h"

#include <pthread.h>
#include <signal.h>

#include <cstddef>

#include "api/app_progress.h"
#include "api/checkpoint_timer.h"
#include "api/client_link.h"
#include "api/client_messages.h"
#include "api/graphics_app.h"
#include "api/request_wait.h"
#include "api/runtime_exit.h"
#include "api/runtime_options.h"
#include "api/runtime_state.h"
#include "api/status_report.h"
#include "api/trickle.h"
#include "kavri/kavri_api.h"
#include "lib/msg_prefix.h"
#include "lib/util.h"
#include "proc/cpu_time.h"
#include "proc/process_control.h"

// Declared in api/runtime_state.h, for the test hooks.
TIMER_STATE g_timer;

namespace {

// Enough for flags and counters that stand alone. The exit flag is the exception: it publishes a
// second value, so it is stored with release and loaded with acquire.
constexpr std::memory_order relaxed = std::memory_order_relaxed;

// Sanitizer builds need far more stack per frame than the thread's 32 KiB.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t STACK_FACTOR = 32;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr std::size_t STACK_FACTOR = 32;
#else
constexpr std::size_t STACK_FACTOR = 1;
#endif
#else
constexpr std::size_t STACK_FACTOR = 1;
#endif

pthread_t g_timer_thread;

bool suspended() noexcept { return client_requests().suspended.load(relaxed) != 0; }

void* timer_thread(void*) {
  // SIGALRM always goes to the main thread, whose handler does the work.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  for (;;) {
    kavri_sleep(TICK_SECONDS);
    int status = timer_tick();
    // Any other value is the exit status for the process, and 0 is one of them: it stands for a
    // quit or a lost client.
    if (status != TIMER_CONTINUE) {
      // Nobody joins the thread: the process ends within a tick.
      pthread_detach(pthread_self());
      exit_from_timer_thread(status);
      return nullptr;
    }
  }
}

}  // namespace

int timer_interrupt_count() noexcept { return g_timer.interrupt_count.load(relaxed); }

int start_timer_thread() noexcept {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, TIMER_THREAD_STACK_SIZE * STACK_FACTOR);
  int rc = pthread_create(&g_timer_thread, &attr, timer_thread, nullptr);
  pthread_attr_destroy(&attr);
  if (rc != 0) log_line("start_timer_thread(): pthread_create(): %d", rc);
  return rc;
}

int timer_tick() noexcept {
  if (runtime_finishing()) return TIMER_CONTINUE;
  const KAVRI_OPTIONS& options = runtime_options();
  int count = g_timer.interrupt_count.load(relaxed) + 1;
  g_timer.interrupt_count.store(count, relaxed);
  if (!suspended()) g_timer.running_interrupt_count.fetch_add(1, relaxed);

  APP_CLIENT_SHM* shm = client_shm();
  if (shm != nullptr) {
    if (options.watch_client) handle_heartbeat_msg(count);
    if (options.trickle_down_enabled) handle_trickle_down_msg();
    if (options.process_control_enabled) {
      int status = handle_process_control_msg();
      if (status != TIMER_CONTINUE) return status;
    }
    handle_graphics_msgs();
  }

  if (count % TICKS_PER_SECOND != 0) return TIMER_CONTINUE;

  count_down_checkpoint_second();
  if (!in_critical_section() && options.watch_client && client_dead(count)) {
    if (options.act_directly) return 0;
    mark_client_lost();
  }
  if (options.auto_status_reports && !suspended()) {
    double cpu = 0;
    kavri_calling_thread_cpu_time(cpu);
    cpu += app_progress().initial_wu_cpu_time.load(relaxed);
    record_wu_cpu_time(cpu);
    if (!runtime_standalone() && shm != nullptr) send_automatic_status(cpu);
  }
  if (shm != nullptr) check_graphics_window();
  if (options.trickle_up_enabled && !runtime_standalone() && shm != nullptr)
    send_trickle_up_notice();
  if (void (*callback)() = g_timer.callback.load(relaxed)) callback();
  if (shm != nullptr) send_published_addresses();
  return TIMER_CONTINUE;
}

void exit_from_timer_thread(int status) noexcept {
  // The descendants are stopped here rather than in the main thread's
  // signal handler, where taking a process snapshot (which allocates)
  // could deadlock.
  if (runtime_options().manage_descendants) kill_descendants(0);
  g_timer.exit_status.store(status, relaxed);
  g_timer.exit_flag.store(true, std::memory_order_release);
  // A main thread waiting with SIGALRM held back gets the signal at once.
  signal_request();
}

void worker_signal_handler(int) noexcept {
  if (!g_timer.exit_flag.load(std::memory_order_acquire) && runtime_options().act_directly) {
    // Hold the computation while suspended. A quit, abort or lost client
    // during the suspension also ends the hold, so the process can exit.
    while (suspended() && !in_critical_section() &&
           !g_timer.exit_flag.load(std::memory_order_acquire)) {
      kavri_sleep(1);
    }
  }
  if (g_timer.exit_flag.load(std::memory_order_acquire)) {
    exit_from_signal_handler(g_timer.exit_status.load(relaxed));
  }
}

double kavri_elapsed_time() noexcept {
  return g_timer.running_interrupt_count.load(relaxed) * TICK_SECONDS;
}

int kavri_register_timer_callback(void (*callback)()) noexcept {
  g_timer.callback.store(callback, relaxed);
  return 0;
}
