// api/crash_report.cpp - signal handlers that turn a crash into a report.
//
// The report is written with write(2) on descriptor 2: a crash may come
// while another thread holds a stdio lock. The texts that need files or
// the C library's locale (executable path, system version) are gathered
// when the handlers are installed; backtrace() and the time-zone set-up
// run once then too, so that neither loads or allocates during a crash.
#include "api/crash_report.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "lib/eintr.h"
#include "lib/str_util.h"

namespace {

inline constexpr int MAX_FRAMES = 128;
// Size of the stack the fatal-signal handlers of the main thread run on.
inline constexpr std::size_t ALT_STACK_LEN = 64 * 1024;
inline constexpr std::size_t REPORT_TEXT_LEN = 1024;

struct CRASH_STATE {
  volatile sig_atomic_t signal_exit_code = KAVRI_SIGNAL_EXIT_CODE;
  char executable[REPORT_TEXT_LEN] = {};
  char machine[REPORT_TEXT_LEN] = {};
  char system_version[REPORT_TEXT_LEN] = {};
};

CRASH_STATE g_crash;

// A write interrupted by another signal is retried; a failed one drops the
// rest of the text (there is no one to tell).
void put(const char* text) noexcept { write_fully(STDERR_FILENO, text, std::strlen(text)); }

// PRETTY_NAME of /etc/os-release, without its quotes, or "".
void read_pretty_name(char* out, std::size_t len) noexcept {
  out[0] = '\0';
  FILE* f = std::fopen("/etc/os-release", "r");
  if (f == nullptr) return;
  char line[512];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "PRETTY_NAME=", 12) != 0) continue;
    char* value = line + 12;
    value[std::strcspn(value, "\r\n")] = '\0';
    std::size_t n = std::strlen(value);
    if (n >= 2 && (value[0] == '"' || value[0] == '\'') && value[n - 1] == value[0]) {
      value[n - 1] = '\0';
      value++;
    }
    bounded_copy(out, len, value);
    break;
  }
  std::fclose(f);
}

void gather_report_texts() noexcept {
  ssize_t n = ::readlink("/proc/self/exe", g_crash.executable, sizeof g_crash.executable - 1);
  g_crash.executable[n > 0 ? n : 0] = '\0';
  struct utsname u;
  if (::uname(&u) == 0) {
    bounded_copy(g_crash.machine, u.machine);
    char pretty[512];
    read_pretty_name(pretty, sizeof pretty);
    std::snprintf(g_crash.system_version, sizeof g_crash.system_version, "%s%s%s", pretty,
                  pretty[0] ? " " : "", u.release);
  }
  void* frames[2];
  backtrace(frames, 2);
  // The first local-time conversion reads the time zone (and allocates);
  // done now, the conversion in the report allocates nothing.
  tzset();
  time_t now = std::time(nullptr);
  struct tm tm_now;
  localtime_r(&now, &tm_now);
}

}  // namespace

int kavri_install_signal_handlers() noexcept {
  gather_report_texts();
  // A stack overflow leaves no room on the thread's own stack for the
  // handler, so the calling thread's handlers run on a stack of their own
  // (sa_flags carries SA_ONSTACK; other threads have no alternate stack and
  // keep using theirs).
  static char alt_stack[ALT_STACK_LEN];
  stack_t ss{};
  ss.ss_sp = alt_stack;
  ss.ss_size = sizeof alt_stack;
  ss.ss_flags = 0;
  ::sigaltstack(&ss, nullptr);
  for (int sig : {SIGILL, SIGABRT, SIGBUS, SIGSEGV, SIGSYS, SIGPIPE}) {
    kavri_set_signal_handler(sig, kavri_catch_signal);
  }
  return 0;
}

void kavri_set_signal_handler(int sig, kavri_signal_handler handler) noexcept {
  struct sigaction action;
  if (::sigaction(sig, nullptr, &action) != 0) return;
  if (!(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN) return;
  action.sa_flags &= ~SA_SIGINFO;
  action.sa_flags |= SA_ONSTACK;
  action.sa_handler = handler;
  ::sigaction(sig, &action, nullptr);
}

int kavri_set_signal_handler_force(int sig, kavri_signal_handler handler) noexcept {
  struct sigaction action;
  if (::sigaction(sig, nullptr, &action) != 0) return -1;
  action.sa_flags &= ~SA_SIGINFO;
  action.sa_handler = handler;
  return ::sigaction(sig, &action, nullptr);
}

void set_signal_exit_code(int code) noexcept { g_crash.signal_exit_code = code; }

void PrintBacktrace() noexcept {
  char line[REPORT_TEXT_LEN + 64];
  if (g_crash.executable[0]) {
    std::snprintf(line, sizeof line, "\nCrashed executable name: %s\n", g_crash.executable);
    put(line);
  }
  std::snprintf(line, sizeof line, "built using KAVRI library version %s\n", KAVRI_LIBRARY_VERSION);
  put(line);
  std::snprintf(line, sizeof line, "Machine type %s", g_crash.machine);
  put(line);
  put(sizeof(void*) == 8 ? " (64-bit executable)\n" : " (32-bit executable)\n");
  if (g_crash.system_version[0]) {
    std::snprintf(line, sizeof line, "System version: %s\n", g_crash.system_version);
    put(line);
  }
  time_t now = std::time(nullptr);
  struct tm tm_now;
  char date[64];
  if (localtime_r(&now, &tm_now) != nullptr && asctime_r(&tm_now, date) != nullptr) put(date);
  put("\n");

  void* frames[MAX_FRAMES];
  int n = backtrace(frames, MAX_FRAMES);
  backtrace_symbols_fd(frames, n, STDERR_FILENO);
}

void kavri_catch_signal(int sig) noexcept {
  switch (sig) {
    case SIGHUP:
      put("SIGHUP: terminal line hangup\n");
      return;
    case SIGPIPE:
      put("SIGPIPE: write on a pipe with no reader\n");
      return;
    case SIGINT:
      put("SIGINT: interrupt program\n");
      break;
    case SIGILL:
      put("SIGILL: illegal instruction\n");
      break;
    case SIGABRT:
      put("SIGABRT: abort called\n");
      break;
    case SIGBUS:
      put("SIGBUS: bus error\n");
      break;
    case SIGSEGV:
      put("SIGSEGV: segmentation violation\n");
      break;
    case SIGSYS:
      put("SIGSYS: system call given invalid argument\n");
      break;
    default: {
      char line[64];
      std::snprintf(line, sizeof line, "unknown signal %d\n", sig);
      put(line);
      break;
    }
  }
  PrintBacktrace();
  put("\nExiting...\n");
  ::_exit(g_crash.signal_exit_code);
}
