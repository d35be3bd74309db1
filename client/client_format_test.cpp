#include <gtest/gtest.h>

#include "client/progress_display.h"
#include "client/timeline.h"

TEST(Timeline, ParsesSortedEventsAndRejectsBadItems) {
  std::vector<TIMELINE_EVENT> ev;
  std::string err;
  ASSERT_TRUE(parse_timeline("8:resume,5:suspend,12.5:quit", ev, err)) << err;
  ASSERT_TRUE(parse_timeline("0:stop-heartbeats", ev, err)) << err;
  ASSERT_EQ(4u, ev.size());
  EXPECT_EQ(SLOT_ACTION::STOP_HEARTBEATS, ev[0].action);
  EXPECT_EQ(5.0, ev[1].at);
  EXPECT_EQ(SLOT_ACTION::SUSPEND, ev[1].action);
  EXPECT_EQ(SLOT_ACTION::RESUME, ev[2].action);
  EXPECT_EQ(12.5, ev[3].at);
  EXPECT_STREQ("<quit/>", slot_action_message(ev[3].action));
  EXPECT_EQ(nullptr, slot_action_message(SLOT_ACTION::DIE));

  struct Bad {
    const char* text;
    const char* err;
  };
  const Bad bad[] = {
      {"", "empty item in timeline ''"},
      {"5:quit,", "empty item in timeline '5:quit,'"},
      {"quit", "timeline item 'quit' is not SECONDS:ACTION"},
      {"x:quit", "timeline item 'x:quit': 'x' is not a number of seconds"},
      {"-1:quit", "timeline item '-1:quit': '-1' is not a number of seconds"},
      {"3:explode", "timeline item '3:explode': unknown action 'explode'"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text);
    std::vector<TIMELINE_EVENT> none;
    EXPECT_FALSE(parse_timeline(b.text, none, err));
    EXPECT_EQ(b.err, err);
    EXPECT_TRUE(none.empty());
  }
}

TEST(ProgressDisplay, LineAndTimes) {
  EXPECT_EQ("00:00:00", format_hms(-3));
  EXPECT_EQ("01:02:03", format_hms(3723.9));
  EXPECT_EQ("100:00:00", format_hms(360000));
  PROGRESS_STATE p;
  p.fraction_done = 0.625;
  p.current_cpu_time = 12;
  p.elapsed = 15;
  p.state = "suspended";
  EXPECT_EQ("0.0s", format_cpu(-1));
  EXPECT_EQ("59.9s", format_cpu(59.94));
  EXPECT_EQ("00:01:00", format_cpu(60));
  EXPECT_EQ("[#####...]  62.5%  cpu 12.0s  elapsed 00:00:15  suspended",
            format_progress_line(p, 8));
  p.fraction_done = 7;  // out of range values are clamped
  EXPECT_EQ("[####] 100.0%  cpu 12.0s  elapsed 00:00:15  suspended", format_progress_line(p, 4));
}

TEST(ProgressDisplay, JsonQuote) {
  EXPECT_EQ("\"a\\\"b\\\\c\\n\\u0001\\u00e9\"", json_quote("a\"b\\c\n\x01\xe9"));
}
