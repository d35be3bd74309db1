// kavri/time_prefs.h - the hours of the day in which computing or network use
// is allowed: one span for every day, and a span of its own for any day of
// the week that has one.
//
// A span runs from start_hour to end_hour (hours of the day, 0 to 24). A
// start after the end is a span across midnight: 22 to 6 allows the night.
// Equal hours, or 0 to 24, allow the whole day; 24 to 0 allows none of it.
//
// Records that applications see in the init data (within the preferences).
#pragma once

#include <type_traits>

/// Classes of a span, as TIME_SPAN::mode gives them.
inline constexpr int TIME_SPAN_ALWAYS = 7000;   // the whole day allowed
inline constexpr int TIME_SPAN_NEVER = 7001;    // no hour allowed
inline constexpr int TIME_SPAN_BETWEEN = 7002;  // allowed between the two hours

/// Days of a week schedule: 0 is Sunday, 6 is Saturday.
inline constexpr int WEEK_DAYS = 7;

/// Allowed hours of one day.
struct TIME_SPAN {
  bool present;       // the span is set (a day without one uses the every-day span)
  double start_hour;  // 0 to 24
  double end_hour;    // 0 to 24

  /// True if 'hour' (0 to 24, fractions allowed) lies outside the allowed
  /// hours. The hours themselves are allowed: 9 to 17 allows 17.0 but not
  /// 17.01; 22 to 6 allows 5.99 and 23 but not 6.0 or 12.
  bool suspended(double hour) const noexcept;
  /// TIME_SPAN_ALWAYS, TIME_SPAN_NEVER or TIME_SPAN_BETWEEN.
  int mode() const noexcept;
};

/// A span per day of the week, each present or not.
struct WEEK_PREFS {
  TIME_SPAN days[WEEK_DAYS];

  /// Stores the span 'start'..'end' for 'day' and marks it present. Days
  /// outside 0 to 6 are ignored.
  void set(int day, double start, double end) noexcept;
  /// Stores a copy of '*span' for 'day' and marks it present. Days outside
  /// 0 to 6 and a null span are ignored.
  void set(int day, const TIME_SPAN* span) noexcept;
  /// Marks 'day' as having no span of its own (its hours are kept). Days
  /// outside 0 to 6 are ignored.
  void unset(int day) noexcept;
};

/// The every-day span followed by the week's own spans.
struct TIME_PREFS {
  double start_hour;  // the every-day span
  double end_hour;
  WEEK_PREFS week;

  /// Every member zero: the whole day allowed, no day of its own.
  void clear() noexcept;
  /// True if the epoch time 't' (whole seconds; the fraction is dropped)
  /// falls outside the allowed hours of its local day: that weekday's span
  /// when present, else the every-day span. A time the system cannot turn
  /// into a local time is never suspended.
  bool suspended(double t) const noexcept;
};

// Copied whole inside the preferences and the init data.
static_assert(std::is_trivially_copyable_v<TIME_SPAN>);
static_assert(std::is_trivially_copyable_v<WEEK_PREFS>);
static_assert(std::is_trivially_copyable_v<TIME_PREFS>);
