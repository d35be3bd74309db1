// api/checkpoint_timer.h - the countdown to the next allowed checkpoint.
//
// The countdown is (re)started by start-up and by each completed
// checkpoint on the main thread, and counted down once a second by the
// timer thread, which marks a checkpoint due when it reaches 0. Each field
// is one atomic word; relaxed ordering is enough.
#pragma once

#include <atomic>

inline constexpr int DEFAULT_CHECKPOINT_PERIOD = 300;

/// The countdown. One instance, in checkpoint_timer.cpp; other files read
/// it through checkpoint_timer().
struct CHECKPOINT_TIMER {
  // Seconds left; the timer thread counts down, the main thread restarts.
  std::atomic<int> time_until_checkpoint{DEFAULT_CHECKPOINT_PERIOD};
  // Set by the timer thread at 0, cleared by the main thread when done.
  std::atomic<bool> ready_to_checkpoint{false};
  // The application's minimum period in seconds (main thread), 0 = none.
  std::atomic<int> app_min_checkpoint_period{0};
};

/// Read-only view for every thread.
const CHECKPOINT_TIMER& checkpoint_timer() noexcept;

/// Main thread: restarts the countdown with the larger of the init data's
/// checkpoint period (whole seconds) and the application's minimum, or 300
/// seconds when that is 0.
void restart_checkpoint_countdown() noexcept;
/// Main thread: the checkpoint that was due has been written.
void clear_checkpoint_due() noexcept;
/// Timer thread, once a second: one second less, unless a checkpoint is
/// already due; at 0 or below a checkpoint becomes due.
void count_down_checkpoint_second() noexcept;
