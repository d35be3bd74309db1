// lib/str_format_test.cpp - status strings, substitution, and time and
// size formatting.
#include "lib/str_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "lib/error_numbers.h"
#include "lib/str_util.h"

namespace {

// Pins the exact texts and edge cases of the lib/str_format.h functions, mostly through tables of
// inputs and expected results. Buffers are filled with '#' beforehand where a write past the
// stated size must show. The calendar functions depend on the process time zone, so their test
// runs on the LocalTime fixture, which switches to UTC and restores the old setting afterwards.
// The remaining tests are plain TESTs that share no state.
TEST(StrFormat, StatusStrings) {
  EXPECT_STREQ("online", network_status_string(0));
  EXPECT_STREQ("need connection", network_status_string(1));
  EXPECT_STREQ("don't need connection", network_status_string(2));
  EXPECT_STREQ("reference site lookup pending", network_status_string(3));
  EXPECT_STREQ("unknown", network_status_string(4));
  EXPECT_STREQ("unknown", network_status_string(-1));

  // The index is the reason code, so entries 0 and 8 check the values just outside the valid range
  // 1..7.
  const char* reasons[] = {
      "Unknown reason",         "Requested by user",          "To report completed tasks",
      "To fetch work",          "To send trickle-up message", "Requested by account manager",
      "Project initialization", "Requested by project",       "Unknown reason"};
  for (int i = 0; i <= 8; i++) EXPECT_STREQ(reasons[i], rpc_reason_string(i)) << i;

  EXPECT_STREQ("unknown", run_mode_string(0));
  EXPECT_STREQ("always", run_mode_string(1));
  EXPECT_STREQ("according to prefs", run_mode_string(2));
  EXPECT_STREQ("never", run_mode_string(3));
  EXPECT_STREQ("unknown", run_mode_string(4));
}

TEST(StrFormat, StripTranslation) {
  struct Case {
    const char* in;
    const char* want;
  };
  // In the adjacent case both opening markers go first, leaving x")"), and the second pass then
  // removes both closing ones.
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"_(\"Hello\")", "Hello"},
      {"_(\"Hello\") and _(\"World\")", "Hello and World"},
      {"_(\"_(\"x\")\")", "x"},  // adjacent markers
      {"_(\"\")", ""},
      {"_(x) \"y\"", "_(x) \"y\""},  // neither marker present
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    char buf[64];
    bounded_copy(buf, c.in);
    // Compares addresses, not text: the function must return the very buffer it was given.
    EXPECT_EQ(buf, strip_translation(buf));
    EXPECT_STREQ(c.want, buf);
  }
}

TEST(StrFormat, StringSubstitute) {
  struct Case {
    const char* haystack;
    const char* needle;
    const char* target;
    // The capacity passed to the function; the real buffer has 64 bytes, so smaller values leave a
    // tail that can be checked.
    int out_len;
    int rc;
    const char* want;
  };
  // The overflow rows follow from the check before each step. With "LONGTARGET" (10 bytes) and
  // out_len 12 the limit is 11: 0 + 10 passes and 'a' is copied, then 1 + 10 stops. With out_len
  // 14 the limit is 13, and the last step still passes at 2 + 10; no check follows it.
  const Case cases[] = {
      {"hello world", "o", "0", 64, 0, "hell0 w0rld"},
      {"$A/$A", "$A", "dir", 64, 0, "dir/dir"},
      {"aaa", "a", "aa", 64, 0, "aaaaaa"},  // replaced text is not rescanned
      {"abc", "", "X", 64, 0, "abc"},       // empty needle
      {"abc", "b", "", 64, 0, "ac"},
      {"", "a", "b", 1, 0, ""},
      {"abcdef", "x", "y", 4, ERR_BUFFER_OVERFLOW, "ab"},
      // The room for a whole target is needed before every step, even
      // when no replacement is due there.
      {"abc", "x", "LONGTARGET", 12, ERR_BUFFER_OVERFLOW, "a"},
      {"abc", "x", "LONGTARGET", 14, 0, "abc"},
      {"xbc", "x", "1234", 6, ERR_BUFFER_OVERFLOW, "1234"},
      {"xbc", "x", "1234", 5, ERR_BUFFER_OVERFLOW, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.haystack) + " / " + c.needle + " / " + std::to_string(c.out_len));
    char out[64];
    // The fill makes any byte written at or beyond out_len visible in the loop at the end.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(c.rc, string_substitute(c.haystack, out, c.out_len, c.needle, c.target));
    EXPECT_STREQ(c.want, out);
    // Nothing is written past the stated size.
    for (int i = c.out_len; i < static_cast<int>(sizeof out); i++) ASSERT_EQ('#', out[i]) << i;
  }
}

TEST(StrFormat, TimediffFormat) {
  struct Case {
    double secs;
    const char* want;
  };
  // Fractions are cut, not rounded (59.9 gives 59), and the day part appears from 86400 seconds
  // on: 90061 is one day, one hour, one minute and one second.
  const Case cases[] = {
      {0, "00:00:00"},
      {59.9, "00:00:59"},
      {60, "00:01:00"},
      {3599, "00:59:59"},
      {3600, "01:00:00"},
      {86399, "23:59:59"},
      {86400 + 3600 + 60 + 1, "1 days 01:01:01"},
      {10 * 86400.0, "10 days 00:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, timediff_format(c.secs)) << c.secs;
}

TEST(StrFormat, SecsToHmsf) {
  struct Case {
    double secs;
    const char* want;
  };
  // 3723.25 is 3600 + 2 * 60 + 3 + 0.25, hence 1h02m03s25. Hours do not roll over into days. The
  // fractions used are exact in binary, so the hundredths do not depend on rounding.
  const Case cases[] = {
      {0, "0h00m00s00"},    {3723.25, "1h02m03s25"},
      {59.5, "0h00m59s50"}, {100 * 3600.0, "100h00m00s00"},
      {-5, "0h00m00s00"},   {NAN, "0h00m00s00"},
  };
  for (const Case& c : cases) {
    char buf[STR_FORMAT_TIME_LEN];
    secs_to_hmsf(c.secs, buf);
    EXPECT_STREQ(c.want, buf) << c.secs;
  }
  char buf[STR_FORMAT_TIME_LEN];
  secs_to_hmsf(1e300, buf);  // clamped, still bounded
  EXPECT_LT(std::strlen(buf), sizeof buf);
}

// Runs the local-time functions in UTC so the expected texts are fixed.
class LocalTime : public ::testing::Test {
 protected:
  // Must save the old value before setenv, which may invalidate the pointer from getenv; old_tz_
  // therefore holds a copy. tzset makes the C library take up the new zone.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) old_tz_ = tz;
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  // Unsets TZ when it was absent before, since an empty TZ is not the same as none. Later tests in
  // the process then see the original zone.
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Kept apart from old_tz_ because an empty string there could also be a value that was really
  // set.
  bool had_tz_ = false;
  std::string old_tz_;
};

constexpr double T0 = 1700000000;  // 2023-11-14 22:13:20 UTC

TEST_F(LocalTime, Formats) {
  char buf[STR_FORMAT_TIME_LEN];
  // The added 0.9 s must be dropped: rounding would give 21 as the last two digits.
  mysql_timestamp(T0 + 0.9, buf);
  EXPECT_STREQ("20231114221320", buf);
  mysql_timestamp(NAN, buf);
  EXPECT_STREQ("", buf);

  EXPECT_STREQ("14-Nov-2023 22:13:20", time_to_string(T0));
  EXPECT_STREQ("2023-11-14 22:13:20.0000", precision_time_to_string(T0));
  EXPECT_STREQ("2023-11-14 22:13:20.2500", precision_time_to_string(T0 + 0.25));
  // The fraction of 1.75 goes into the decimals while its whole second moves the clock from 20 to
  // 21.
  EXPECT_STREQ("2023-11-14 22:13:21.7500", precision_time_to_string(T0 + 1.75));
}

TEST(StrFormat, NbytesToString) {
  const double KB = 1024, MB = KB * 1024, GB = MB * 1024, TB = GB * 1024;
  struct Case {
    double nbytes;
    double total;
    const char* want;
  };
  // A non-zero total picks the unit for both numbers: 512 of 2048 is shown in KB as 0.50/2.00, and
  // 1 GB of 4 TB is 1/1024 TB, which rounds to 0.00.
  const Case cases[] = {
      {0, 0, "0 bytes"},
      {1023, 0, "1023 bytes"},
      {1024, 0, "1.00 KB"},
      {1536, 0, "1.50 KB"},
      {3 * MB, 0, "3.00 MB"},
      {1.5 * GB, 0, "1.50 GB"},
      {2 * TB, 0, "2.00 TB"},
      {5000 * TB, 0, "5000.00 TB"},
      {512, 2048, "0.50/2.00 KB"},
      {100, 200, "100/200 bytes"},
      {GB, 4 * TB, "0.00/4.00 TB"},
      {2 * MB, KB, "2048.00/1.00 KB"},  // the unit follows total
  };
  for (const Case& c : cases) {
    char buf[64];
    nbytes_to_string(c.nbytes, c.total, buf, sizeof buf);
    EXPECT_STREQ(c.want, buf) << c.nbytes << " " << c.total;
  }
  char small[8];
  std::memset(small, '#', sizeof small);
  // The full text would be "1.50 KB"; a length of 4 leaves three characters and the NUL at index
  // 3, so index 4 must keep its fill.
  nbytes_to_string(1536, 0, small, 4);
  EXPECT_STREQ("1.5", small);
  EXPECT_EQ('#', small[4]);
}

TEST(StrFormat, NdaysToString) {
  struct Case {
    double days;
    int unit;
    const char* want;
  };
  // 400 days as 1.095 yr rules out a 365-day year, which would give 1.096. The expected plural
  // follows the value before it is cut: 1.5 gives "1 days" but 1.0 gives "1 day". For zero days,
  // unit 0 still writes its decimal part, while unit -1 has no part of at least 1 and leaves the
  // text empty.
  const Case cases[] = {
      {1.5, 3, "1.50 days "},
      {1.0, 3, "1.00 day "},
      {0.5, 2, "12.00 hr "},
      {400, 4, "1.095 yr "},
      {1.5, -1, "1 days 12 hr "},
      {1.5, 2, "1 days 12.00 hr "},
      // A part of exactly 1 is written, not dropped.
      {1.0, 0, "1 day 0.00 sec "},
      {0, 0, "0.00 sec "},
      {0, -1, ""},
  };
  for (const Case& c : cases) {
    char buf[STR_FORMAT_NDAYS_LEN];
    EXPECT_EQ(0, ndays_to_string(c.days, c.unit, buf)) << c.days;
    EXPECT_STREQ(c.want, buf) << c.days << " " << c.unit;
  }
  char buf[STR_FORMAT_NDAYS_LEN];
  EXPECT_EQ(ERR_NULL, ndays_to_string(-1, 0, buf));
  EXPECT_EQ(ERR_NULL, ndays_to_string(NAN, 0, buf));
  EXPECT_EQ(ERR_NULL, ndays_to_string(1, 0, nullptr));
  // Huge values stay inside the buffer.
  for (int unit = -1; unit <= 4; unit++) {
    // Covers every unit from -1 to 4, as each selects a different set of parts; only success and
    // length are checked, not the digits.
    EXPECT_EQ(0, ndays_to_string(1e300, unit, buf));
    EXPECT_LT(std::strlen(buf), sizeof buf);
  }
}

}  // namespace
