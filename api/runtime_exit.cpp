// api/runtime_exit.cpp - leaving the runtime: finish, temporary exit and
// the common last step.
#include "api/runtime_exit.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "api/diagnostics.h"
#include "api/graphics_app.h"
#include "api/runtime_options.h"
#include "api/runtime_state.h"
#include "api/slot_lock.h"
#include "kavri/kavri_api.h"
#include "lib/error_numbers.h"
#include "lib/file_open.h"
#include "lib/msg_prefix.h"
#include "lib/slot_files.h"
#include "lib/util.h"
#include "proc/process_control.h"

// Declared in api/runtime_state.h, for the test hooks.
RUNTIME_EXIT_STATE g_runtime_exit;

namespace {

constexpr double FINISH_PAUSE_SECONDS = 2;

[[noreturn]] void leave(int status, bool release_lock, bool stop_descendants) noexcept {
  const KAVRI_OPTIONS& options = runtime_options();
  stop_graphics_apps();
  // A supervisor never leaves its worker behind: after a temporary exit
  // (the slot's lock held by another instance) the worker would go on
  // computing in a slot that is not ours.
  if (g_runtime_exit.supervised_worker > 0) kill(g_runtime_exit.supervised_worker, SIGKILL);
  if (release_lock && options.main_process) release_slot_lock();
  if (stop_descendants && options.manage_descendants) kill_descendants(0);
  kavri_finish_diag();
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace

bool runtime_finishing() noexcept {
  return g_runtime_exit.finishing.load(std::memory_order_relaxed);
}

void set_supervised_worker(int pid) noexcept { g_runtime_exit.supervised_worker = pid; }

void kavri_finish(int status) noexcept {
  kavri_fraction_done(1);
  log_line("called kavri_finish\n");
  kavri_sleep(FINISH_PAUSE_SECONDS);  // the timer thread may send a last report
  g_runtime_exit.finishing.store(true, std::memory_order_relaxed);
  if (runtime_options().main_process && status == 0) {
    // Made new: a symbolic link left under the marker's name is replaced,
    // never written through.
    if (FILE* f = fopen_new_file(FINISH_MARKER_NAME)) std::fclose(f);
  }
  kavri_exit(status);
}

int kavri_temporary_exit(int delay, const char* reason) noexcept {
  FILE* f = fopen_new_file(TEMPORARY_EXIT_NAME);
  if (f == nullptr) return ERR_FOPEN;
  std::fprintf(f, "%d\n", delay);
  if (reason != nullptr) std::fprintf(f, "%s\n", reason);
  std::fclose(f);
  kavri_exit(0);
}

void kavri_exit(int status) noexcept { leave(status, true, true); }

void exit_from_signal_handler(int status) noexcept { leave(status, true, false); }

void exit_keeping_lock_file(int status) noexcept { leave(status, false, false); }
