// lib/time_schedule.cpp - the schedule test for computing and network hours.
#include "lib/time_schedule.h"

#include <cmath>
#include <cstring>
#include <ctime>

bool TIME_SPAN::suspended(double hour) const noexcept {
  double s = start_hour;
  double e = end_hour;
  if (s == e || (s == 0 && e == 24)) return false;
  if (s == 24 && e == 0) return true;
  if (s < e) return hour < s || hour > e;
  // A span across midnight: the gap is the daytime between end and start.
  return hour >= e && hour < s;
}

int TIME_SPAN::mode() const noexcept {
  if (start_hour == end_hour || (start_hour == 0 && end_hour == 24)) return TIME_SPAN_ALWAYS;
  if (start_hour == 24 && end_hour == 0) return TIME_SPAN_NEVER;
  return TIME_SPAN_BETWEEN;
}

void WEEK_PREFS::set(int day, double start, double end) noexcept {
  if (day < 0 || day >= WEEK_DAYS) return;
  days[day].present = true;
  days[day].start_hour = start;
  days[day].end_hour = end;
}

void WEEK_PREFS::set(int day, const TIME_SPAN* span) noexcept {
  if (span == nullptr) return;
  set(day, span->start_hour, span->end_hour);
}

void WEEK_PREFS::unset(int day) noexcept {
  if (day < 0 || day >= WEEK_DAYS) return;
  days[day].present = false;
}

void TIME_PREFS::clear() noexcept { std::memset(static_cast<void*>(this), 0, sizeof *this); }

bool TIME_PREFS::suspended(double t) const noexcept {
  // Out of the range of time_t the conversion itself would be undefined;
  // the bound lies well inside it (some 285 million years for a 64-bit
  // time_t) and is exact as a double.
  constexpr double TIME_LIMIT = sizeof(std::time_t) >= 8 ? 9.0e15 : 2147483647.0;
  if (!std::isfinite(t) || t > TIME_LIMIT || t < -TIME_LIMIT) return false;
  std::time_t when = static_cast<std::time_t>(t);
  struct tm local;
  if (localtime_r(&when, &local) == nullptr) return false;
  double hour = (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec) / 3600.0;
  int day = local.tm_wday;
  if (day >= 0 && day < WEEK_DAYS && week.days[day].present) {
    return week.days[day].suspended(hour);
  }
  TIME_SPAN every_day{true, start_hour, end_hour};
  return every_day.suspended(hour);
}
