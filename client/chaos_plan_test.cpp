// The plans of chaos runs: fixed by the seed alone, on every platform, of
// the kinds asked for, in the order they are meant to happen.
#include "client/chaos_plan.h"

#include <gtest/gtest.h>

namespace {

// Joins a plan's steps with ", " so that a whole plan is compared as one string. Exact matches
// work because the plan's values are already rounded to the digits describe_step prints.
std::string words(const CHAOS_PLAN& plan) {
  std::string s;
  for (const CHAOS_STEP& step : plan.steps) s += (s.empty() ? "" : ", ") + describe_step(step);
  return s;
}

// The order matters: make_chaos_plan picks a kind by its index in this list, so reordering it
// changes the plans expected below.
const std::vector<CHAOS_KIND> all = {CHAOS_KIND::SUSPEND, CHAOS_KIND::QUIT, CHAOS_KIND::KILL,
                                     CHAOS_KIND::LOST};

}  // namespace

// A seed names a plan for good: these are what the documentation and the
// tests' seed lists rely on.
TEST(ChaosPlan, ASeedGivesOnePlanEverywhere) {
  EXPECT_EQ("quit 0.05s after a checkpoint past 7%", words(make_chaos_plan(3, all)));
  EXPECT_EQ("kill 0.18s after a checkpoint past 23%, kill at 73%", words(make_chaos_plan(2, all)));
  EXPECT_EQ("lost while suspended at 2.7s", words(make_chaos_plan(12, all)));
  // The early step comes first although its 0.6 is a larger number than 0.41 and 0.42: those are
  // shares of the work, while 0.6 is seconds.
  EXPECT_EQ("suspend 1.3s at 0.6s, suspend 2.4s 0.24s after a checkpoint past 41%, quit at 42%",
            words(make_chaos_plan(5, all)));
  EXPECT_EQ("quit at the end", words(make_chaos_plan(17, all)));
  EXPECT_EQ(words(make_chaos_plan(123456, all)), words(make_chaos_plan(123456, all)));
}

TEST(ChaosPlan, StepsOfTheKindsAskedForInTheirOrder) {
  int early = 0, progress = 0, checkpoint = 0, at_end = 0;
  for (unsigned long long seed = 0; seed < 2000; ++seed) {
    SCOPED_TRACE(seed);
    const CHAOS_PLAN p = make_chaos_plan(seed, {CHAOS_KIND::KILL, CHAOS_KIND::SUSPEND});
    ASSERT_GE(p.steps.size(), 1u);
    ASSERT_LE(p.steps.size(), 3u);
    for (std::size_t i = 0; i < p.steps.size(); ++i) {
      const CHAOS_STEP& s = p.steps[i];
      EXPECT_TRUE(s.kind == CHAOS_KIND::KILL || s.kind == CHAOS_KIND::SUSPEND);
      if (s.kind == CHAOS_KIND::SUSPEND) {
        // The duration is 0.5 plus up to 2.0 seconds, rounded to tenths, hence both limits.
        EXPECT_GE(s.duration, 0.5);
        EXPECT_LE(s.duration, 2.5);
      }
      switch (s.when) {
        case CHAOS_WHEN::EARLY:
          ++early;
          EXPECT_GE(s.at, 0.3);
          EXPECT_LE(s.at, 3.0);
          // Early steps come first.
          if (i > 0) {
            EXPECT_EQ(CHAOS_WHEN::EARLY, p.steps[i - 1].when);
          }
          break;
        case CHAOS_WHEN::PROGRESS:
          ++progress;
          // Exact comparison works here: the end is stored as the literal 1.0, and the other
          // shares stop at 0.95 (0.02 + 0.93).
          at_end += s.at == 1.0;
          EXPECT_GT(s.at, 0);
          EXPECT_LE(s.at, 1);
          break;
        case CHAOS_WHEN::CHECKPOINT:
          ++checkpoint;
          EXPECT_GE(s.at, 0);
          EXPECT_LT(s.at, 0.91);
          EXPECT_GE(s.delay, 0);
          EXPECT_LE(s.delay, 0.25);
          break;
      }
      // Seconds and shares can't be compared, so the order by 'at' is checked only between
      // neighbours that both hold shares.
      if (i > 0 && s.when != CHAOS_WHEN::EARLY && p.steps[i - 1].when != CHAOS_WHEN::EARLY) {
        EXPECT_LE(p.steps[i - 1].at, s.at);
      }
    }
  }
  // Every kind of moment comes up, the end of a job among them.
  EXPECT_GT(early, 500);
  // With two steps a plan on average, 2000 seeds give about 4000 steps: near 1000 early, 1400 by
  // progress, 1600 at checkpoints, and 140 at the end. The bounds lie far below these.
  EXPECT_GT(progress, 500);
  EXPECT_GT(checkpoint, 500);
  EXPECT_GT(at_end, 50);
}

TEST(ChaosPlan, KindsOnTheCommandLine) {
  std::vector<CHAOS_KIND> kinds;
  std::string err;
  // A repeated kind is kept once, at its first place.
  ASSERT_TRUE(parse_chaos_kinds("kill,quit,kill", kinds, err)) << err;
  EXPECT_EQ((std::vector<CHAOS_KIND>{CHAOS_KIND::KILL, CHAOS_KIND::QUIT}), kinds);
  for (const char* bad : {"", "kill,", "crash", "kill,,quit"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_chaos_kinds(bad, kinds, err));
    // Except for "crash", the rejected name is the empty one before, between or after the commas,
    // so the message quotes nothing.
    EXPECT_EQ(std::string("unknown interruption '") + (std::string(bad) == "crash" ? "crash" : "") +
                  "' in '" + bad + "' (suspend, quit, kill, lost)",
              err);
  }
  // The output is assigned only after the whole list has parsed, so the failed calls left the
  // earlier kinds in place.
  EXPECT_EQ((std::vector<CHAOS_KIND>{CHAOS_KIND::KILL, CHAOS_KIND::QUIT}), kinds);
}
