// api/timer_thread.cpp - the timer thread and the client messages it serves.
#include "api/timer_thread.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "api/app_init_data.h"
#include "api/app_status.h"
#include "api/crash_report.h"
#include "api/diagnostics.h"
#include "api/graphics_app.h"
#include "api/process_control.h"
#include "api/runtime_init.h"
#include "api/runtime_state.h"
#include "api/trickle.h"
#include "lib/msg_prefix.h"
#include "lib/tag_parse.h"
#include "lib/util.h"

namespace {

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

bool in_critical_section() noexcept {
  return runtime_state().in_critical_section.load(relaxed) > 0;
}

// The number after 'tag' in 'text', kept only when it converts without
// error and is finite.
void parse_wss(const char* text, const char* tag, std::atomic<double>& out) noexcept {
  double value;
  if (parse_double(text, tag, value) && kavri_is_finite(value)) out.store(value, relaxed);
}

// Appends to the report in 'msg', cut at its end.
void append(char* msg, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
void append(char* msg, const char* format, ...) noexcept {
  std::size_t n = std::strlen(msg);
  if (n + 1 >= STATUS_MSG_LEN) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(msg + n, STATUS_MSG_LEN - n, format, args);
  va_end(args);
}

// The automatic status report. The fraction is mapped into the part of the
// job's range that the init data gives this application. A report that
// finds the channel full is dropped; the next follows a second later.
void send_auto_status(double cpu_time) noexcept {
  RUNTIME_STATE& s = runtime_state();
  const APP_INIT_DATA& aid = runtime_init_data();
  char msg[STATUS_MSG_LEN] = {};
  append(msg,
         "<current_cpu_time>%e</current_cpu_time>\n<checkpoint_cpu_time>%e</checkpoint_cpu_time>\n",
         cpu_time, s.last_checkpoint_cpu_time.load(relaxed));
  if (s.want_network.load(relaxed)) append(msg, "<want_network>1</want_network>\n");
  double fraction = s.fraction_done.load(relaxed);
  if (fraction >= 0) {
    double mapped =
        aid.fraction_done_start + fraction * (aid.fraction_done_end - aid.fraction_done_start);
    append(msg, "<fraction_done>%e</fraction_done>\n", mapped);
  }
  double sent = s.bytes_sent.load(relaxed);
  double received = s.bytes_received.load(relaxed);
  if (sent != 0) append(msg, "<bytes_sent>%f</bytes_sent>\n", sent);
  if (received != 0) append(msg, "<bytes_received>%f</bytes_received>\n", received);
  s.app_client_shm->shm->status_out.send_msg(msg);
}

void suspend_now() noexcept {
  RUNTIME_STATE& s = runtime_state();
  s.suspended.store(1, relaxed);
  s.suspend_request.store(false, relaxed);
  if (s.options.manage_descendants) suspend_or_resume_descendants(false);
}

void* timer_thread(void*) {
  // SIGALRM always goes to the main thread, whose handler does the work.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  for (;;) {
    kavri_sleep(TICK_SECONDS);
    int status = timer_tick();
    if (status != TIMER_CONTINUE) {
      // Nobody joins the thread: the process ends within a tick.
      pthread_detach(pthread_self());
      exit_from_timer_thread(status);
      return nullptr;
    }
  }
}

}  // namespace

int start_timer_thread() noexcept {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, TIMER_THREAD_STACK_SIZE * STACK_FACTOR);
  int rc = pthread_create(&g_timer_thread, &attr, timer_thread, nullptr);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    char prefix[KAVRI_MSG_PREFIX_LEN];
    std::fprintf(stderr, "%s start_timer_thread(): pthread_create(): %d",
                 kavri_msg_prefix(prefix, sizeof prefix), rc);
  }
  return rc;
}

void handle_heartbeat_text(const char* text) noexcept {
  RUNTIME_STATE& s = runtime_state();
  s.network_suspended.store(0, relaxed);
  if (match_tag(text, "<heartbeat/>")) {
    s.heartbeat_giveup_count.store(s.interrupt_count.load(relaxed) + HEARTBEAT_GIVEUP_TICKS,
                                   relaxed);
  }
  parse_wss(text, "<wss>", s.wss);
  parse_wss(text, "<max_wss>", s.max_wss);
  bool suspend_network;
  if (parse_bool(text, "suspend_network", suspend_network))
    s.network_suspended.store(suspend_network, relaxed);
}

void handle_heartbeat_msg() noexcept {
  char buf[MSG_CHANNEL_BUF_LEN];
  if (runtime_state().app_client_shm->shm->heartbeat_in.get_msg(buf)) handle_heartbeat_text(buf);
}

int handle_control_text(const char* text) noexcept {
  RUNTIME_STATE& s = runtime_state();
  const bool direct = s.options.act_directly != 0;
  if (text != nullptr) {
    if (match_tag(text, "<suspend/>")) {
      kavri_info("Received suspend message");
      if (!direct) {
        s.suspended.store(1, relaxed);
      } else if (in_critical_section()) {
        s.suspend_request.store(true, relaxed);  // taken up once the section closes
      } else {
        suspend_now();
      }
    }
    if (match_tag(text, "<resume/>")) {
      kavri_info("Received resume message");
      if (direct) {
        if (s.suspended.load(relaxed)) {
          if (s.options.manage_descendants) suspend_or_resume_descendants(true);
        } else if (s.suspend_request.load(relaxed)) {
          s.suspend_request.store(false, relaxed);
        }
      }
      s.suspended.store(0, relaxed);
    }
    if (s.quit_requested.load(relaxed) || match_tag(text, "<quit/>")) {
      kavri_info("Received quit message");
      s.quit_requested.store(1, relaxed);
      if (direct && !in_critical_section()) return 0;
    }
    if (s.abort_requested.load(relaxed) || match_tag(text, "<abort/>")) {
      kavri_info("Received abort message");
      s.abort_requested.store(1, relaxed);
      if (direct && !in_critical_section()) {
        diagnostics_set_aborted_via_gui();
        PrintBacktrace();
        return EXIT_ABORTED_BY_CLIENT;
      }
    }
    if (match_tag(text, "<reread_app_info/>")) s.reread_requested.store(1, relaxed);
    if (match_tag(text, "<network_available/>")) s.have_network.store(false, relaxed);
  }
  if (direct && !in_critical_section()) {
    if (s.quit_requested.load(relaxed)) return 0;
    if (s.abort_requested.load(relaxed)) return EXIT_ABORTED_BY_CLIENT;
    if (s.suspend_request.load(relaxed) && !s.suspended.load(relaxed)) suspend_now();
    s.suspend_request.store(false, relaxed);
  }
  return TIMER_CONTINUE;
}

int handle_process_control_msg() noexcept {
  char buf[MSG_CHANNEL_BUF_LEN];
  bool got = runtime_state().app_client_shm->shm->control_in.get_msg(buf);
  return handle_control_text(got ? buf : nullptr);
}

bool client_dead() noexcept {
  RUNTIME_STATE& s = runtime_state();
  int count = s.interrupt_count.load(relaxed);
  int client_pid = runtime_init_data().client_pid;
  bool dead = false;
  if (client_pid) {
    // Only a process that is certainly gone counts: a probe refused for
    // lack of permission still shows that the client exists.
    if (count % CLIENT_PID_PROBE_TICKS == 0 && kill(client_pid, 0) != 0 && errno == ESRCH)
      dead = true;
  } else {
    dead = count > s.heartbeat_giveup_count.load(relaxed);
  }
  if (dead) {
    char prefix[KAVRI_MSG_PREFIX_LEN];
    std::fprintf(stderr, "%s%s", kavri_msg_prefix(prefix, sizeof prefix),
                 client_pid ? " KAVRI client no longer exists - exiting\n"
                            : " No heartbeat from client for 30 sec - exiting\n");
  }
  return dead;
}

int timer_tick() noexcept {
  RUNTIME_STATE& s = runtime_state();
  if (s.g_sleep.load(relaxed)) return TIMER_CONTINUE;
  int count = s.interrupt_count.load(relaxed) + 1;
  s.interrupt_count.store(count, relaxed);
  if (!s.suspended.load(relaxed)) s.running_interrupt_count.fetch_add(1, relaxed);

  if (s.app_client_shm != nullptr) {
    if (s.options.watch_client) handle_heartbeat_msg();
    if (s.options.trickle_down_enabled) handle_trickle_down_msg();
    if (s.options.process_control_enabled) {
      int status = handle_process_control_msg();
      if (status != TIMER_CONTINUE) return status;
    }
    handle_graphics_msgs();
  }

  if (count % TICKS_PER_SECOND != 0) return TIMER_CONTINUE;

  if (!s.ready_to_checkpoint.load(relaxed)) {
    int left = s.time_until_checkpoint.fetch_sub(1, relaxed) - 1;
    if (left <= 0) s.ready_to_checkpoint.store(true, relaxed);
  }
  if (!in_critical_section() && s.options.watch_client && client_dead()) {
    if (s.options.act_directly) return 0;
    s.client_lost.store(1, relaxed);
  }
  if (s.options.auto_status_reports && !s.suspended.load(relaxed)) {
    double cpu = process_cpu_time() + s.initial_wu_cpu_time.load(relaxed);
    s.last_wu_cpu_time.store(cpu, relaxed);
    if (!s.standalone && s.app_client_shm != nullptr) send_auto_status(cpu);
  }
  const bool attached = s.app_client_shm != nullptr;
  if (attached) check_graphics_window();
  if (s.options.trickle_up_enabled && !s.standalone && attached) send_trickle_up_notice();
  if (void (*callback)() = s.timer_callback.load(relaxed)) callback();
  if (attached) send_published_addresses();
  return TIMER_CONTINUE;
}

void exit_from_timer_thread(int status) noexcept {
  RUNTIME_STATE& s = runtime_state();
  // The descendants are stopped here rather than in the main thread's
  // signal handler, where taking a process snapshot (which allocates)
  // could deadlock.
  if (s.options.manage_descendants) kill_descendants(0);
  s.worker_thread_exit_status.store(status, relaxed);
  s.worker_thread_exit_flag.store(true, std::memory_order_release);
}

void worker_signal_handler(int) noexcept {
  RUNTIME_STATE& s = runtime_state();
  if (!s.worker_thread_exit_flag.load(std::memory_order_acquire) && s.options.act_directly) {
    // Hold the computation while suspended. A quit, abort or lost client
    // during the suspension also ends the hold, so the process can exit.
    while (s.suspended.load(relaxed) && !in_critical_section() &&
           !s.worker_thread_exit_flag.load(std::memory_order_acquire)) {
      kavri_sleep(1);
    }
  }
  if (s.worker_thread_exit_flag.load(std::memory_order_acquire)) {
    runtime_exit(s.worker_thread_exit_status.load(relaxed), true);
  }
}
