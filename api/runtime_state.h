// api/runtime_state.h - the one record of state of each runtime module, as
// declared for the file that defines it and for the test hooks
// (api/runtime_test_hooks.cpp), which put every record back to its state
// before start-up. No other file includes it: the rest of the runtime
// reaches a module's state through the module's own functions.
//
// Each defining file includes this header, so the compiler checks every
// declaration against its definition.
#pragma once

struct APP_INIT_DATA;
struct APP_PROGRESS;
struct CHECKPOINT_TIMER;
struct CLIENT_LINK;
struct CLIENT_REQUESTS;
struct GRAPHICS_STATE;
struct RUNTIME_EXIT_STATE;
struct TIMER_STATE;
struct TRICKLE_STATE;

extern APP_INIT_DATA g_aid;                  // api/init_data_file.cpp
extern APP_PROGRESS g_app_progress;          // api/app_progress.cpp
extern CHECKPOINT_TIMER g_checkpoint_timer;  // api/checkpoint_timer.cpp
extern CLIENT_LINK g_client_link;            // api/client_link.cpp
extern CLIENT_REQUESTS g_client_requests;    // api/client_messages.cpp
extern GRAPHICS_STATE g_graphics;            // api/graphics_app.cpp
extern RUNTIME_EXIT_STATE g_runtime_exit;    // api/runtime_exit.cpp
extern TIMER_STATE g_timer;                  // api/timer_thread.cpp
extern TRICKLE_STATE g_trickle;              // api/trickle.cpp
