// api/runtime_test_hooks.h - what the runtime's tests need of its modules'
// state: write access, and a reset to the state before start-up.
//
// Built into kavri_api_test_hooks, which only the folder's test programs
// (and the fuzz targets) link. The product reaches each module's state
// only through that module's own functions.
#pragma once

#include "api/app_client_shm.h"
#include "api/app_progress.h"
#include "api/checkpoint_timer.h"
#include "api/client_messages.h"
#include "api/init_data_file.h"
#include "api/runtime_exit.h"
#include "api/timer_thread.h"

/// Puts every module's state back to where it is before start-up: options
/// all off, no segment, not standalone, a cleared init data record, a
/// fresh status record, countdown, progress, trickle and graphics state,
/// no timer callback and no tick counted.
void runtime_reset_for_test() noexcept;

/// The trickle flags and the upload-status list as before start-up.
void trickle_reset_for_test() noexcept;
/// No graphics program looked for or running, no address pending.
void graphics_reset_for_test() noexcept;

/// Write access to the modules' records.
APP_INIT_DATA& init_data_for_test() noexcept;
APP_PROGRESS& progress_for_test() noexcept;
CHECKPOINT_TIMER& checkpoint_timer_for_test() noexcept;
CLIENT_REQUESTS& client_requests_for_test() noexcept;
TIMER_STATE& timer_state_for_test() noexcept;
RUNTIME_EXIT_STATE& runtime_exit_for_test() noexcept;

/// Uses 'shm' (a segment in ordinary memory; null: none) as the attached
/// client segment.
void use_segment_for_test(SHARED_MEM* shm) noexcept;
/// Sets or clears standalone mode without touching the segment.
void set_standalone_for_test(bool standalone) noexcept;
