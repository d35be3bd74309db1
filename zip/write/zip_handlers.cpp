// zip/write/zip_handlers.cpp - the writer's handlers of signals and of
// memory exhaustion, and the exit of its fatal statuses.
#include "zip/write/zip_handlers.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/eintr.h"
#include "zip/write/zip_errors.h"

namespace {

constexpr int HANDLED_SIGNALS[] = {SIGINT, SIGTERM, SIGABRT, SIGBUS, SIGILL, SIGSEGV};
static_assert(sizeof HANDLED_SIGNALS / sizeof HANDLED_SIGNALS[0] == 6);

// The temporary archive's name as the handlers see it. A signal handler
// may interrupt any code, so it reads only this fixed buffer, never the
// writer's strings.
char g_temp[PATH_MAX];
volatile sig_atomic_t g_temp_set = 0;

// Set once a handler has begun to end the process: a second signal while
// it runs ends the process at once, as one during a fatal report does.
volatile sig_atomic_t g_ending = 0;

// What the writer is doing, for the out-of-memory message.
const char* volatile g_step = "was processing arguments";

void write_text(const char* text) noexcept { write_fully(STDOUT_FILENO, text, std::strlen(text)); }

// Deletes the noted temporary archive; safe in a signal handler.
void unlink_noted_temp() noexcept {
  if (g_temp_set) ::unlink(g_temp);
}

// Only async-signal-safe calls: the signal may arrive inside stdio or the
// allocator. The output is what a fatal error 9 "aborting" prints after the
// line feed; the standard output buffer is not flushed, which in quiet use
// holds nothing. A signal while a fatal error is being reported ends the
// process at once, but not before the temporary archive is gone: the
// interrupted report may not have reached its own clean-up yet.
void on_fatal_signal(int) {
  if (g_ending || zip_fatal_reported()) {
    unlink_noted_temp();
    _exit(ZE_LOGIC);
  }
  g_ending = 1;
  write_text("\n");
  write_text("\nzip error: Interrupted (aborting)\n");
  unlink_noted_temp();
  _exit(ZE_ABORT);
}

// The allocation cannot go on, and the writer's steps cannot unwind from
// inside operator new: the process ends here, as for a fatal error of the
// writer.
void on_no_memory() {
  if (g_ending || zip_fatal_reported()) {
    unlink_noted_temp();
    _exit(ZE_LOGIC);
  }
  g_ending = 1;
  zip_print_fatal(stdout, ZE_MEM, g_step, 0);
  unlink_noted_temp();
  zip_exit(ZE_MEM);
}

}  // namespace

ZIP_PROCESS_HANDLERS::ZIP_PROCESS_HANDLERS() noexcept {
  zip_fatal_report_reset();
  g_ending = 0;
  g_step = "was processing arguments";
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_fatal_signal;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < NUM_SIGNALS; ++i) ::sigaction(HANDLED_SIGNALS[i], &sa, &previous_[i]);
  previous_new_ = std::set_new_handler(on_no_memory);
}

ZIP_PROCESS_HANDLERS::~ZIP_PROCESS_HANDLERS() {
  std::set_new_handler(previous_new_);
  // Put back so that the caller's own handlers (a crash report, say) see
  // later faults.
  for (int i = 0; i < NUM_SIGNALS; ++i) ::sigaction(HANDLED_SIGNALS[i], &previous_[i], nullptr);
}

void zip_note_temp(const char* name) noexcept {
  g_temp_set = 0;
  if (name == nullptr || *name == '\0') return;
  const std::size_t len = std::strlen(name);
  if (len >= sizeof g_temp) return;
  std::memcpy(g_temp, name, len + 1);
  g_temp_set = 1;
}

void zip_note_step(const char* step) noexcept { g_step = step; }

void zip_exit(int status) noexcept {
  std::fflush(nullptr);
  _exit(status);
}
