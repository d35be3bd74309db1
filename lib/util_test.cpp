/*
 * Checks the small helpers against values worked out independently: the system clock, tables of
 * cases, and a replay of the rand() sequence. The clock tests allow for time passing between two
 * readings. The random test depends on state shared by the whole process, the rand() seed and the
 * cached deviate, so it sets both before comparing exact values.
 */
#include "lib/util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "lib/util_test_hooks.h"

TEST(Util, IsFinite) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    bool finite;
  };
  const Case cases[] = {{0.0, true},
                        {-1.5, true},
                        {1e308, true},
                        {inf, false},
                        {-inf, false},
                        {std::numeric_limits<double>::quiet_NaN(), false},
                        {std::numeric_limits<double>::denorm_min(), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(c.finite, kavri_is_finite(c.x));
  }
}

TEST(Util, DtimeFollowsTheSystemClock) {
  const double t = dtime();
  // time() drops the fraction of a second, so dtime() may read almost 1 s ahead of it; 1.5 leaves
  // slack on top.
  EXPECT_NEAR(static_cast<double>(time(nullptr)), t, 1.5);
  const double d = dday();
  EXPECT_EQ(0.0, std::fmod(d, 86400.0));
  EXPECT_LE(d, t);
  EXPECT_GT(d, t - 86400);
}

TEST(Util, SleepOfNothingReturnsAtOnce) {
  const double start = dtime();
  for (double s : {0.0, -3.0, std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::infinity()}) {
    kavri_sleep(s);
  }
  EXPECT_LT(dtime() - start, 0.05);
}

TEST(Util, UpdateAverage) {
  const double ln2 = 0.6931471805599453;
  struct Case {
    const char* what;
    double now, start, work, half_life, avg, avg_time;
    double want_avg;
  };
  // In the second row, 43200 s is half a day, so 10 units of work give 10 / 0.5 = 20 per day.
  const Case cases[] = {
      {"first update, no work", 1000, 0, 0, 3600, 7, 0, 7},
      {"first update: work per day", 1000 + 43200, 1000, 10, 3600, 0, 0, 20},
      {"first update with no time elapsed keeps the average", 500, 500, 10, 3600, 3, 0, 3},
      // One half-life later the old average has halved and half of the new
      // rate (10 per 3600 s = 240 per day) has been added.
      {"one half-life", 7200, 0, 10, 3600, 100, 3600, 50 + 0.5 * 240},
      {"no time elapsed: limit form", 3600, 0, 2, 3600, 100, 3600, 100 + 2 * ln2 * 86400 / 3600},
      {"clock went back counts as no time", 3000, 0, 2, 3600, 100, 3600,
       100 + 2 * ln2 * 86400 / 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double avg = c.avg;
    double avg_time = c.avg_time;
    update_average(c.now, c.start, c.work, c.half_life, avg, avg_time);
    EXPECT_NEAR(c.want_avg, avg, 1e-9 * std::max(1.0, std::fabs(c.want_avg)));
    EXPECT_EQ(c.now, avg_time);
  }
}

TEST(Util, RandNormalHandsOutTheCachedPartner) {
  rand_normal_reset_for_test();
  srand(12345);
  const double u1 = rand() / 2147483647.0;
  const double u2 = rand() / 2147483647.0;
  const double r = std::sqrt(-2 * std::log(u1));
  // Seeding again makes rand_normal() draw the same u1 and u2 as above; the first call returns the
  // cosine half and the second the cached sine half.
  srand(12345);
  EXPECT_DOUBLE_EQ(r * std::cos(u2 * 6.2831852), rand_normal());
  EXPECT_DOUBLE_EQ(r * std::sin(u2 * 6.2831852), rand_normal());

  // Over many draws the deviates have mean 0 and variance 1.
  double sum = 0, sum2 = 0;
  const int n = 20000;
  for (int i = 0; i < n; i++) {
    const double x = rand_normal();
    ASSERT_TRUE(std::isfinite(x));
    sum += x;
    sum2 += x * x;
  }
  // With 20000 draws the standard error is about 0.007 for the mean and 0.01 for the variance, so
  // 0.05 is at least five of them.
  EXPECT_NEAR(0.0, sum / n, 0.05);
  EXPECT_NEAR(1.0, sum2 / n, 0.05);
  // An odd number of calls would leave a deviate cached for whichever test runs next.
  rand_normal_reset_for_test();
}

TEST(Util, PushUnique) {
  std::vector<std::string> v;
  for (const char* s : {"a", "b", "a", "", "b", ""}) push_unique(s, v);
  EXPECT_EQ((std::vector<std::string>{"a", "b", ""}), v);
}

// The death test runs the call in a child process, so abort() does not end the test program.
TEST(UtilDeathTest, CrashAborts) { EXPECT_DEATH(kavri_crash(), ""); }
