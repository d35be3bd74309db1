/*
 * Checks the text kavri-slot reads and prints: timelines, the progress line, the time left, exit
 * statuses, shell commands and JSON strings. The tests call the functions directly with fixed
 * inputs and compare whole strings, so a change of wording or spacing in the output has to be made
 * here too. No process is started and no file is read. State is carried only within a test, where
 * one vector, display state or rate object goes through several calls whose order matters.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include "client/command_text.h"
#include "client/progress_display.h"
#include "client/run_outcome.h"
#include "client/timeline.h"

TEST(Timeline, ParsesSortedEventsAndRejectsBadItems) {
  std::vector<TIMELINE_EVENT> ev;
  std::string err;
  ASSERT_TRUE(parse_timeline("8:resume,5:suspend,12.5:quit", ev, err)) << err;
  // The second call adds to the events already in the vector and sorts them together: the event at
  // 0 s comes last in the calls and first in the result.
  ASSERT_TRUE(parse_timeline("0:stop-heartbeats", ev, err)) << err;
  ASSERT_EQ(4u, ev.size());
  EXPECT_EQ(SLOT_ACTION::STOP_HEARTBEATS, ev[0].action);
  EXPECT_EQ(5.0, ev[1].at);
  EXPECT_EQ(SLOT_ACTION::SUSPEND, ev[1].action);
  EXPECT_EQ(SLOT_ACTION::RESUME, ev[2].action);
  EXPECT_EQ(12.5, ev[3].at);
  EXPECT_STREQ("<quit/>", slot_action_message(ev[3].action));
  // DIE has no message to send to the application, so callers must be ready for a null pointer.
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
    // A failed parse adds nothing, even when earlier items were good: "5:quit," has a valid first
    // item and still leaves the vector empty.
    EXPECT_TRUE(none.empty());
  }
}

TEST(ProgressDisplay, LineAndTimes) {
  EXPECT_EQ("00:00:00", format_hms(-3));
  // Fractions of a second are cut, not rounded: 3723.9 is 1 h, 2 min and 3.9 s. Hours may grow
  // past two digits, as in the next case.
  EXPECT_EQ("01:02:03", format_hms(3723.9));
  EXPECT_EQ("100:00:00", format_hms(360000));
  PROGRESS_STATE p;
  p.fraction_done = 0.625;
  p.current_cpu_time = 12;
  p.elapsed = 15;
  p.state = "suspended";
  EXPECT_EQ("0.0s", format_cpu(-1));
  EXPECT_EQ("59.9s", format_cpu(59.94));
  // From 60 seconds on, CPU time changes from tenths of a second to the clock form.
  EXPECT_EQ("00:01:00", format_cpu(60));
  // The bar has 8 cells and 0.625 * 8 = 5 of them are filled. The time left and the checkpoint age
  // have not been set yet, so their parts are left out.
  EXPECT_EQ("[#####...]  62.5%  cpu 12.0s  elapsed 00:00:15  suspended",
            format_progress_line(p, 8));
  p.fraction_done = 7;  // out of range values are clamped
  EXPECT_EQ("[####] 100.0%  cpu 12.0s  elapsed 00:00:15  suspended", format_progress_line(p, 4));
  p.fraction_done = 0.5;
  p.time_left = 75.5;
  p.since_checkpoint = 3.7;
  p.state = "running";
  EXPECT_EQ("[##..]  50.0%  cpu 12.0s  elapsed 00:00:15  left 00:01:15  ckpt 3s ago  running",
            format_progress_line(p, 4));
  // A checkpoint age of 0.2 s reads "now" rather than "0s", and a time left of -1 means unknown
  // and drops the "left" part.
  p.since_checkpoint = 0.2;
  p.time_left = -1;
  EXPECT_EQ("[##..]  50.0%  cpu 12.0s  elapsed 00:00:15  ckpt now  running",
            format_progress_line(p, 4));
}

// The time left follows the fraction's rate over the last minute of
// running time, and knows nothing until two seconds of samples show
// progress.
TEST(ProgressDisplay, TimeLeftFromTheRate) {
  PROGRESS_RATE r;
  EXPECT_EQ(-1, r.time_left());
  r.add(0, 0.1);
  r.add(1, 0.2);
  EXPECT_EQ(-1, r.time_left());  // one second only
  r.add(2, 0.3);
  EXPECT_DOUBLE_EQ(7, r.time_left());  // 0.1 a second, 0.7 to go
  r.add(3, 0.3);
  EXPECT_DOUBLE_EQ(10.5, r.time_left());  // 0.2 in three seconds
  // A slower pace: the samples older than a minute are dropped.
  for (int t = 4; t <= 124; t += 10) r.add(t, 0.3 + (t - 4) * 0.001);
  // At t = 124 the fraction is 0.42, so 0.58 is left at 0.001 a second, or 580 s. Had the fast
  // first samples been kept, the rate would be 0.32 / 124 and the answer about 225 s.
  EXPECT_NEAR(0.58 / 0.001, r.time_left(), 1e-6);
  // A fraction that falls back (a restart from a checkpoint) starts over.
  r.add(125, 0.2);
  EXPECT_EQ(-1, r.time_left());
  // Clears the samples so that the clock can begin again at 0.
  r.reset();
  r.add(0, 0.5);
  r.add(5, 0.5);
  EXPECT_EQ(-1, r.time_left());  // no progress
}

TEST(RunOutcome, ExitStatusInWords) {
  struct Case {
    int exit_code;
    int signal;
    bool wrapper;
    const char* want;
  };
  // The same status can read differently with and without the wrapper: 195 and 14 get words only
  // when the wrapper ran, and 144 gets a longer explanation. 144 is -112 cut to the eight bits of
  // an exit status: 256 - 112.
  const Case cases[] = {
      {0, 0, true, "exited with status 0"},
      {7, 0, true, "exited with status 7"},
      {195, 0, true, "exited with status 195 (a task failed)"},
      {195, 0, false, "exited with status 195"},
      {12, 0, true, "exited with status 12 (no file matched the output archive's patterns)"},
      {1, 0, true,
       "exited with status 1 (a missing or non-executable program, a bad checkpoint, a bad output "
       "pattern or a failed archive step)"},
      {14, 0, true,
       "exited with status 14 (packing failed writing the output archive: a full disk or a "
       "file-size limit)"},
      {14, 0, false, "exited with status 14"},
      {144, 0, true,
       "exited with status 144 (error -112: unexpected XML tag or syntax; the job file could not "
       "be read, or a task could not be started)"},
      {144, 0, false, "exited with status 144 (error -112: unexpected XML tag or syntax)"},
      {193, 0, false,
       "exited with status 193 (the application crashed; the report is in "
       "stderr.txt)"},
      {194, 0, false, "exited with status 194 (aborted at the client's request)"},
      {-1, SIGKILL, true, "killed by signal 9 (Killed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    RUN_OUTCOME o;
    o.exit_code = c.exit_code;
    o.signal = c.signal;
    EXPECT_EQ(c.want, describe_exit(o, c.wrapper));
  }
}

TEST(CommandText, RestartAndRepeatCommands) {
  EXPECT_EQ("plain/path-1.x", shell_quote("plain/path-1.x"));
  EXPECT_EQ("'two words'", shell_quote("two words"));
  EXPECT_EQ("'it'\\''s'", shell_quote("it's"));
  EXPECT_EQ("''", shell_quote(""));
  COMMAND_WORDS w;
  w.program = "build/bin/kavri-slot";
  w.options = {{"--timeline", "5:quit"}, {"--sysv"},       {"--slot", "old"},
               {"--chaos", "5"},         {"--seed", "40"}, {"--compare", "*.txt"},
               {"--events", "e.jsonl"}};
  w.job_dir = "my job";
  w.app_args = {"--nthreads", "2"};
  // The old slot, timeline, chaos, seed, compare and event log options are gone; --sysv stays
  // because it describes the client.
  EXPECT_EQ("build/bin/kavri-slot --slot /tmp/s --sysv 'my job' -- --nthreads 2",
            restart_command(w, "/tmp/s"));
  // The timeline stays here, unlike in the restart command, and the given seed 42 replaces the 40
  // typed.
  EXPECT_EQ(
      "build/bin/kavri-slot --chaos 1 --seed 42 --timeline 5:quit --sysv --compare '*.txt' "
      "'my job' -- --nthreads 2",
      chaos_repeat_command(w, 42));
}

TEST(ProgressDisplay, JsonQuote) {
  EXPECT_EQ("\"a\\\"b\\\\c\\n\\u0001\\u00e9\"", json_quote("a\"b\\c\n\x01\xe9"));
}
