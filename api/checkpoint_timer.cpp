// api/checkpoint_timer.cpp - the countdown to the next allowed checkpoint.
#include "api/checkpoint_timer.h"

#include <algorithm>
#include <limits>

#include "api/init_data_file.h"
#include "api/runtime_state.h"
#include "kavri/kavri_api.h"

// Declared in api/runtime_state.h, for the test hooks.
CHECKPOINT_TIMER g_checkpoint_timer;

namespace {

constexpr std::memory_order relaxed = std::memory_order_relaxed;

// The init data's period in whole seconds. A period beyond any count is
// the longest wait; one that is not a number counts as none given.
int whole_seconds(double period) noexcept {
  if (!(period == period)) return 0;
  if (period >= static_cast<double>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  if (period <= static_cast<double>(std::numeric_limits<int>::min()))
    return std::numeric_limits<int>::min();
  return static_cast<int>(period);
}

}  // namespace

const CHECKPOINT_TIMER& checkpoint_timer() noexcept { return g_checkpoint_timer; }

void restart_checkpoint_countdown() noexcept {
  CHECKPOINT_TIMER& t = g_checkpoint_timer;
  int period = whole_seconds(runtime_init_data().checkpoint_period);
  int wanted = std::max(period, t.app_min_checkpoint_period.load(relaxed));
  t.time_until_checkpoint.store(wanted == 0 ? DEFAULT_CHECKPOINT_PERIOD : wanted, relaxed);
}

void clear_checkpoint_due() noexcept {
  g_checkpoint_timer.ready_to_checkpoint.store(false, relaxed);
}

void count_down_checkpoint_second() noexcept {
  CHECKPOINT_TIMER& t = g_checkpoint_timer;
  if (t.ready_to_checkpoint.load(relaxed)) return;
  int left = t.time_until_checkpoint.fetch_sub(1, relaxed) - 1;
  if (left <= 0) t.ready_to_checkpoint.store(true, relaxed);
}

int kavri_set_min_checkpoint_period(int seconds) noexcept {
  CHECKPOINT_TIMER& t = g_checkpoint_timer;
  t.app_min_checkpoint_period.store(seconds, relaxed);
  if (t.time_until_checkpoint.load(relaxed) < seconds)
    t.time_until_checkpoint.store(seconds, relaxed);
  return 0;
}
