// api/runtime_init.h - joining the runtime.
//
// Start-up takes the options, initialises diagnostics, takes the slot's
// lock file, reads the init data, attaches the client's segment (else
// runs standalone) and starts the timer thread with the main thread's
// 0.1 s interval timer; in parallel mode it forks and the parent
// supervises the worker. One runtime per process. The application's
// start-up calls (kavri_init, kavri_init_parallel, kavri_init_options)
// and the init-data accessors are declared in kavri_api.h.
#pragma once

#include "kavri/kavri_api.h"

inline constexpr int LOCK_RETRY_SECONDS = 35;
inline constexpr int LOCK_TEMPORARY_EXIT_DELAY = 600;

/// The runtime's version text; nothing reads it.
extern const char* api_version;

/// The part of start-up shared by all modes, without the timer thread:
/// diagnostics, the lock file (with a 35-second retry, then a temporary
/// exit), the init data, the segment (else standalone mode), CPU times and
/// the checkpoint countdown. Returns 0, a diagnostics error, or ERR_FOPEN
/// when the lock could not be had and the temporary-exit marker could not
/// be written either.
int kavri_init_options_general(KAVRI_OPTIONS& opt) noexcept;
