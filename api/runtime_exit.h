// api/runtime_exit.h - leaving the runtime: finish, temporary exit and the
// common last step.
//
// Every way out of a runtime process ends here, on the main thread (the
// last step possibly inside its SIGALRM handler, when the timer thread
// asked for the exit). This module calls nothing above it: the timer
// thread, the supervisor and start-up call into it. kavri_finish and
// kavri_temporary_exit are the application's calls (kavri_api.h).
#pragma once

#include <atomic>

/// What the exit path keeps. One instance, in runtime_exit.cpp; other
/// files see it only through the functions below.
struct RUNTIME_EXIT_STATE {
  // Set by the main thread once finishing has begun; the timer thread then
  // does nothing more.
  std::atomic<bool> finishing{false};
  // Parallel mode, in the supervisor: the worker child while it may still
  // run (0 once reaped, or when there is none). Main thread only.
  int supervised_worker = 0;
};

/// True once kavri_finish has begun its last pause.
bool runtime_finishing() noexcept;

/// Parallel mode: the worker child 'pid' is killed whenever the
/// supervisor leaves (0: none, for a child already reaped).
void set_supervised_worker(int pid) noexcept;

/// The common last step: stops the graphics programs, kills a supervised
/// worker, releases and deletes the lock file (main process), stops the
/// descendants when managed, finishes diagnostics, flushes the streams and
/// ends the process at once with 'status', without exit handlers.
[[noreturn]] void kavri_exit(int status) noexcept;
/// kavri_exit from the main thread's SIGALRM handler, after the timer
/// thread has stopped the descendants itself.
[[noreturn]] void exit_from_signal_handler(int status) noexcept;
/// The supervisor's end on the client's quit, abort or loss: kavri_exit,
/// except that "kavri_lockfile" stays in the slot (the lock itself ends
/// with the process) and the descendants are left alone.
[[noreturn]] void exit_keeping_lock_file(int status) noexcept;
