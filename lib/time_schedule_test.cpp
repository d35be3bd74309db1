// lib/time_schedule_test.cpp - allowed hours: spans within a day and across
// midnight, their classes, the week's own spans and the local-time test.
#include "lib/time_schedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Runs the test body with the local time zone set to 'tz', then restores
// the one the process had.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// Sunday 2024-01-07 00:00:00 UTC.
constexpr double SUNDAY_MIDNIGHT_UTC = 1704585600;

}  // namespace

TEST(TimeSpan, SuspendedAndMode) {
  struct Case {
    double start, end, hour;
    bool suspended;
  };
  const Case cases[] = {
      // Across midnight: the night is allowed, the day between 6 and 22 not.
      {22, 6, 12, true},
      {22, 6, 6, true},
      {22, 6, 23, false},
      {22, 6, 5.99, false},
      {22, 6, 22, false},
      {22, 6, 0, false},
      // Within a day: both ends are allowed.
      {9, 17, 8.99, true},
      {9, 17, 17.01, true},
      {9, 17, 17, false},
      {9, 17, 9, false},
      {9, 17, 12, false},
      // Whole day, none of it.
      {0, 24, 3, false},
      {5, 5, 3, false},
      {24, 0, 3, true},
      {24, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << "-" << c.end << " at " << c.hour);
    TIME_SPAN span{true, c.start, c.end};
    EXPECT_EQ(c.suspended, span.suspended(c.hour));
  }
  EXPECT_EQ(TIME_SPAN_ALWAYS, (TIME_SPAN{true, 0, 24}.mode()));
  EXPECT_EQ(TIME_SPAN_ALWAYS, (TIME_SPAN{true, 7, 7}.mode()));
  EXPECT_EQ(TIME_SPAN_NEVER, (TIME_SPAN{true, 24, 0}.mode()));
  EXPECT_EQ(TIME_SPAN_BETWEEN, (TIME_SPAN{true, 22, 6}.mode()));
  EXPECT_EQ(TIME_SPAN_BETWEEN, (TIME_SPAN{true, 9, 17}.mode()));
  EXPECT_EQ(7000, TIME_SPAN_ALWAYS);
  EXPECT_EQ(7001, TIME_SPAN_NEVER);
  EXPECT_EQ(7002, TIME_SPAN_BETWEEN);
}

TEST(WeekPrefs, SetAndUnsetIgnoreDaysOutsideTheWeek) {
  TIME_PREFS prefs;
  prefs.clear();
  WEEK_PREFS& w = prefs.week;
  w.set(1, 8, 18);
  TIME_SPAN night{false, 22, 6};
  w.set(6, &night);
  w.set(3, nullptr);
  w.set(-1, 1, 2);
  w.set(7, 1, 2);
  w.unset(9);
  EXPECT_TRUE(w.days[1].present);
  EXPECT_EQ(8, w.days[1].start_hour);
  EXPECT_EQ(18, w.days[1].end_hour);
  EXPECT_TRUE(w.days[6].present);  // marked present whatever the copy said
  EXPECT_EQ(22, w.days[6].start_hour);
  for (int day : {0, 2, 3, 4, 5}) EXPECT_FALSE(w.days[day].present) << day;
  w.unset(1);
  EXPECT_FALSE(w.days[1].present);
}

TEST(TimePrefs, SuspendedUsesTheWeekdaySpanElseTheEveryDaySpan) {
  ScopedTimeZone utc("UTC");
  TIME_PREFS prefs;
  prefs.clear();
  EXPECT_FALSE(prefs.suspended(SUNDAY_MIDNIGHT_UTC + 12 * 3600));  // cleared: always allowed
  prefs.start_hour = 22;
  prefs.end_hour = 6;
  // Sunday 12:00 and 05:59:59 under the every-day span.
  EXPECT_TRUE(prefs.suspended(SUNDAY_MIDNIGHT_UTC + 12 * 3600));
  EXPECT_FALSE(prefs.suspended(SUNDAY_MIDNIGHT_UTC + 6 * 3600 - 1));
  EXPECT_TRUE(prefs.suspended(SUNDAY_MIDNIGHT_UTC + 6 * 3600));
  // Monday has its own span; Sunday keeps the every-day one.
  prefs.week.set(1, 9, 17);
  double monday = SUNDAY_MIDNIGHT_UTC + 86400;
  EXPECT_FALSE(prefs.suspended(monday + 12 * 3600));
  EXPECT_TRUE(prefs.suspended(monday + 23 * 3600));
  EXPECT_TRUE(prefs.suspended(SUNDAY_MIDNIGHT_UTC + 12 * 3600));
  // The fraction of a second is dropped: 17:00:00.9 is still 17:00.
  EXPECT_FALSE(prefs.suspended(monday + 17 * 3600 + 0.9));
  EXPECT_TRUE(prefs.suspended(monday + 17 * 3600 + 1));
  // Times no local time exists for are never suspended.
  EXPECT_FALSE(prefs.suspended(1e300));
  EXPECT_FALSE(prefs.suspended(-1e300));
  EXPECT_FALSE(prefs.suspended(std::nan("")));
}

TEST(TimePrefs, SuspendedFollowsTheLocalTimeZone) {
  // Sunday 12:00 UTC is Sunday 21:00 nine hours east (a rule spelled out,
  // so no zone database is needed).
  ScopedTimeZone east("JST-9");
  TIME_PREFS prefs;
  prefs.clear();
  prefs.start_hour = 20;
  prefs.end_hour = 23;
  EXPECT_FALSE(prefs.suspended(SUNDAY_MIDNIGHT_UTC + 12 * 3600));
  EXPECT_TRUE(prefs.suspended(SUNDAY_MIDNIGHT_UTC + 3 * 3600));  // 12:00 there
}
