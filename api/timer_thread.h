// api/timer_thread.h - the timer thread and the main thread's SIGALRM
// handler.
//
// The thread wakes every 0.1 s. Each tick it reads the client's channels
// (client_messages.h, trickle.h, graphics_app.h); once a second it counts
// the checkpoint countdown down, watches for the client's death, sends the
// automatic status report, the trickle notices and the published
// addresses, and calls the application's timer callback. The main
// thread's SIGALRM handler is how it holds the main thread while suspended
// and ends the process.
#pragma once

#include <atomic>

inline constexpr int TIMER_THREAD_STACK_SIZE = 32768;

/// The timer thread's own state. One instance, in timer_thread.cpp; other
/// files see it only through the functions below.
struct TIMER_STATE {
  std::atomic<int> interrupt_count{0};          // timer thread: ticks since start
  std::atomic<int> running_interrupt_count{0};  // timer thread: ticks while not suspended
  // Set by the timer thread when it asks the main thread to end the
  // process; read by the SIGALRM handler.
  std::atomic<bool> exit_flag{false};
  std::atomic<int> exit_status{0};
  std::atomic<void (*)()> callback{nullptr};  // main thread (kavri_register_timer_callback)
};

/// Ticks the timer thread has counted so far.
int timer_interrupt_count() noexcept;

/// Starts the timer thread. Returns 0, or the pthread_create error number
/// after printing "<prefix> start_timer_thread(): pthread_create(): <n>".
int start_timer_thread() noexcept;

/// One tick of the timer thread (what follows its 0.1 s sleep). Returns
/// TIMER_CONTINUE or the exit status the thread must end the process with.
int timer_tick() noexcept;

/// Asks the main thread to end the process with 'status' at its next
/// SIGALRM (ending a wait_for_request, which holds the signal back); kills
/// the descendants first when they are managed.
void exit_from_timer_thread(int status) noexcept;

/// The main thread's SIGALRM handler: ends the process when the timer
/// thread asked for it; with act_directly holds the main thread while
/// suspended outside a critical section.
void worker_signal_handler(int sig) noexcept;
