// api/timer_thread.h - the timer thread and the client messages it serves.
//
// Runtime internal. The thread wakes every 0.1 s, reads the heartbeat and
// process-control channels, records the client's requests, watches for the
// client's death, counts down to the next checkpoint and once a second
// sends the automatic status report. The main thread's SIGALRM handler is
// how it holds the main thread while suspended and ends the process.
#pragma once

/// Result of a tick or a message handler: go on, or end the process with
/// the status returned (0 or more).
inline constexpr int TIMER_CONTINUE = -1;
inline constexpr int TIMER_THREAD_STACK_SIZE = 32768;

/// Starts the timer thread. Returns 0, or the pthread_create error number
/// after printing "<prefix> start_timer_thread(): pthread_create(): <n>".
int start_timer_thread() noexcept;

/// One tick of the timer thread (what follows its 0.1 s sleep). Returns
/// TIMER_CONTINUE or the exit status the thread must end the process with.
int timer_tick() noexcept;

/// Takes one heartbeat message, if any, and handles it.
void handle_heartbeat_msg() noexcept;
/// Handles the text of one heartbeat message: give-up count, working-set
/// sizes, network suspension.
void handle_heartbeat_text(const char* text) noexcept;
/// Takes one process-control message, if any, and handles it with
/// handle_control_text.
int handle_process_control_msg() noexcept;
/// Handles the requests of one control message ('text' null: none came),
/// then the postponed actions. Returns TIMER_CONTINUE or an exit status
/// (only with act_directly: 0 for quit, 194 for abort).
int handle_control_text(const char* text) noexcept;
/// True when the client is gone: its process no longer exists (checked
/// every 10 s when the init data gave its pid) or no heartbeat came for
/// 30 s. Prints why.
bool client_dead() noexcept;
/// Asks the main thread to end the process with 'status' at its next
/// SIGALRM; kills the descendants first when they are managed.
void exit_from_timer_thread(int status) noexcept;
/// The main thread's SIGALRM handler: ends the process when the timer
/// thread asked for it; with act_directly holds the main thread while
/// suspended outside a critical section.
void worker_signal_handler(int sig) noexcept;
