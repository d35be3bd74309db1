// api/runtime_init.h - joining and leaving the runtime.
//
// Start-up reads the init data, takes the slot's lock file, attaches the
// client segment and starts the timer thread; the finish, exit and
// temporary-exit sequences leave their marker files in the slot. One
// runtime per process.
#pragma once

#include "api/app_init_data.h"
#include "api/kavri_options.h"

/// The runtime's version text; nothing reads it.
extern const char* api_version;

/// Start-up with the default options (diagnostics initialised with
/// 0x227 first if needed). Returns 0 or the failing step's error.
int kavri_init() noexcept;
/// The same with a supervisor: the process forks; the parent supervises
/// the worker child and never returns.
int kavri_init_parallel() noexcept;
/// The full start-up with 'opt': the general part, the timer thread, the
/// SIGALRM handler and the 0.1 s interval timer. Returns 0, or the error of
/// the first step that failed (the later steps are not done).
int kavri_init_options(KAVRI_OPTIONS* opt) noexcept;
/// The part of start-up shared by all modes, without the timer thread:
/// diagnostics, the lock file (with a 35-second retry, then a temporary
/// exit), the init data, the segment (else standalone mode), CPU times and
/// the checkpoint countdown. Returns 0, a diagnostics error, or ERR_FOPEN
/// when the lock could not be had and the temporary-exit marker could not
/// be written either.
int kavri_init_options_general(KAVRI_OPTIONS& opt) noexcept;
/// Normal end: fraction done 1, a 2-second pause for a last status report,
/// the marker "kavri_finish_called" (main process, status 0), then exit.
[[noreturn]] void kavri_finish(int status) noexcept;
/// Ends the process with status 0, leaving "kavri_temporary_exit" with the
/// delay and the reason (when not null) on lines of their own. Returns
/// ERR_FOPEN, and the process goes on, only if the marker cannot be made.
int kavri_temporary_exit(int delay, const char* reason) noexcept;
/// The common last step: stops graphics programs, releases and deletes the
/// lock file, stops the descendants when managed, finishes diagnostics,
/// flushes the streams and ends the process at once with 'status'.
[[noreturn]] void kavri_exit(int status) noexcept;
/// kavri_exit; from_signal_handler says the descendants were already
/// stopped by the timer thread.
[[noreturn]] void runtime_exit(int status, bool from_signal_handler) noexcept;
/// Copies the runtime's init data into 'aid' (a deep copy). Returns 0.
int kavri_get_init_data(APP_INIT_DATA& aid) noexcept;
int kavri_get_init_data_p(APP_INIT_DATA* aid) noexcept;
/// 1 in standalone mode, else 0.
int kavri_is_standalone() noexcept;
