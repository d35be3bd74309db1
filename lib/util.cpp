// lib/util.cpp - wall-clock time, sleeping, number checks and small helpers.
#include "lib/util.h"

#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "lib/rand_normal_cache.h"

RAND_NORMAL_CACHE rand_normal_cache;

namespace {

constexpr double LN2 = 0.6931471805599453;
constexpr double SECONDS_PER_DAY = 86400;

// A random fraction in [0, 1]; the divisor is the generator's maximum.
double rand_fraction() noexcept { return rand() / 2147483647.0; }

// One sleep of whole seconds plus microseconds. An interruption simply ends
// it: the caller measures the time that is left and sleeps again.
void sleep_once(time_t secs, long usecs) noexcept {
  timespec ts{};
  ts.tv_sec = secs;
  ts.tv_nsec = usecs * 1000;
  nanosleep(&ts, nullptr);
}

}  // namespace

double dtime() noexcept {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6;
}

double dday() noexcept {
  const double now = dtime();
  return now - std::fmod(now, SECONDS_PER_DAY);
}

void kavri_sleep(double seconds) noexcept {
  if (!(seconds > 0) || !std::isfinite(seconds)) return;
  const double end = dtime() + seconds - 0.01;
  // About a century: keeps the conversion to time_t defined for huge values.
  constexpr double MAX_WHOLE = 3.0e9;
  double remaining = seconds;
  do {
    if (remaining >= 1) {
      sleep_once(static_cast<time_t>(std::min(remaining, MAX_WHOLE)), 0);
    } else {
      const long usecs = static_cast<long>(remaining * 1000000) % 1000000;
      sleep_once(0, usecs);
    }
    remaining = end - dtime();
  } while (remaining > 0);
}

bool kavri_is_finite(double x) noexcept { return std::isfinite(x); }

void update_average(double now, double work_start_time, double work, double half_life, double& avg,
                    double& avg_time) noexcept {
  if (avg_time != 0) {
    const double diff = std::max(0.0, now - avg_time);
    const double weight = std::exp(-diff * LN2 / half_life);
    avg *= weight;
    if (1 - weight > 1e-6) {
      avg += (1 - weight) * work / (diff / SECONDS_PER_DAY);
    } else {
      // So short an interval that the general form loses all precision:
      // its limit as diff goes to 0.
      avg += work * LN2 * SECONDS_PER_DAY / half_life;
    }
  } else if (work != 0) {
    // The first update with no time elapsed would divide by zero and store
    // an infinite average; it leaves the average as it is instead.
    const double elapsed = now - work_start_time;
    if (elapsed > 0) avg = work / (elapsed / SECONDS_PER_DAY);
  }
  avg_time = now;
}

double rand_normal() noexcept {
  if (rand_normal_cache.cached) {
    rand_normal_cache.cached = false;
    return rand_normal_cache.value;
  }
  double u1 = rand_fraction();
  // log(0) would make both deviates infinite or NaN; draw again instead.
  while (u1 <= 0) u1 = rand_fraction();
  const double u2 = rand_fraction();
  const double r = std::sqrt(-2 * std::log(u1));
  const double angle = u2 * 6.2831852;
  rand_normal_cache.value = r * std::sin(angle);
  rand_normal_cache.cached = true;
  return r * std::cos(angle);
}

void push_unique(const std::string& s, std::vector<std::string>& v) noexcept {
  if (std::find(v.begin(), v.end(), s) == v.end()) v.push_back(s);
}

void kavri_crash() noexcept { abort(); }
