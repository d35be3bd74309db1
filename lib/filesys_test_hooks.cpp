// lib/filesys_test_hooks.cpp - the virtual clock of the retry tests.
#include "lib/filesys_test_hooks.h"

#include "lib/retry_clock.h"

namespace {

ScopedRetryClock* g_active = nullptr;
RETRY_CLOCK g_saved{};

// Each reading moves the clock on by a microsecond, as the steps between
// two readings take some time on a real clock too: a deadline of 0 s is
// past at the first look, as it is for the product.
double virtual_now() noexcept { return g_active->now += 1e-6; }

void virtual_sleep(double seconds) noexcept {
  ScopedRetryClock& c = *g_active;
  c.now += seconds;
  ++c.waits;
  if (seconds > c.longest) c.longest = seconds;
  if (c.on_wait) c.on_wait();
}

}  // namespace

ScopedRetryClock::ScopedRetryClock() noexcept {
  g_active = this;
  g_saved = retry_clock;
  retry_clock = RETRY_CLOCK{virtual_now, virtual_sleep};
}

ScopedRetryClock::~ScopedRetryClock() {
  retry_clock = g_saved;
  g_active = nullptr;
}
