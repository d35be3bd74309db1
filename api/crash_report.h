// api/crash_report.h - signal handlers that turn a crash into a report.
//
// A crash signal prints its line, the crash report (executable, library
// version, machine, system, time, a backtrace of the crashing thread with
// one line per frame) and "Exiting...", then ends the process at once with
// the signal exit code (193 unless changed).
#pragma once

inline constexpr int KAVRI_SIGNAL_EXIT_CODE = 193;
inline constexpr const char* KAVRI_LIBRARY_VERSION = "7.1.3";

using kavri_signal_handler = void (*)(int);

/// Installs kavri_catch_signal for SIGILL, SIGABRT, SIGBUS, SIGSEGV,
/// SIGSYS and SIGPIPE with kavri_set_signal_handler. Also gathers the
/// texts of the report that cannot be formed safely inside a handler.
/// Returns 0.
int kavri_install_signal_handlers() noexcept;
/// Sets 'handler' for 'sig' keeping the old mask and flags, unless the
/// signal is ignored: an ignored signal stays ignored.
void kavri_set_signal_handler(int sig, kavri_signal_handler handler) noexcept;
/// Sets 'handler' for 'sig' whatever its current action; the sigaction
/// result.
int kavri_set_signal_handler_force(int sig, kavri_signal_handler handler) noexcept;
/// The crash handler: SIGHUP and SIGPIPE print their line and return;
/// every other signal prints its line and the report and ends the process.
void kavri_catch_signal(int sig) noexcept;
/// Replaces the exit status of a crash.
void set_signal_exit_code(int code) noexcept;
/// Writes the crash report to standard error (file descriptor 2, without
/// stdio locks, so it can run in a signal handler).
void PrintBacktrace() noexcept;
