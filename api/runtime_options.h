// api/runtime_options.h - the runtime's copy of the start-up options.
//
// Start-up takes the application's options (and, in parallel mode, the
// worker's or the supervisor's variant of them) on the main thread before
// the timer thread exists; afterwards every module only reads them.
#pragma once

#include "kavri/kavri_api.h"

/// The options in force; all off before start-up.
const KAVRI_OPTIONS& runtime_options() noexcept;

/// Replaces the options. Start-up only: main thread, before the timer
/// thread runs.
void set_runtime_options(const KAVRI_OPTIONS& options) noexcept;
