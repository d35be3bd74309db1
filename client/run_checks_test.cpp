// What a client would see go wrong, judged from a session's record: each
// case is a short record written as events, and the problem it shows.
#include "client/run_checks.h"

#include <gtest/gtest.h>

namespace {

// Record builders: the events of a session in order.
SESSION_EVENT start(double t, int run) {
  SESSION_EVENT e;
  e.kind = EVENT_KIND::START;
  e.t = t;
  e.run = run;
  return e;
}

// Status events carry no run number from here; the check names the run of the latest start event
// in its messages.
SESSION_EVENT status(double t, double fraction, double cpu, double checkpoint_cpu) {
  SESSION_EVENT e;
  e.kind = EVENT_KIND::STATUS;
  e.t = t;
  e.fraction_done = fraction;
  e.current_cpu_time = cpu;
  e.checkpoint_cpu_time = checkpoint_cpu;
  return e;
}

SESSION_EVENT action(double t, const char* name) {
  SESSION_EVENT e;
  e.kind = EVENT_KIND::ACTION;
  e.t = t;
  e.text = name;
  return e;
}

// The cases describe a run killed by a signal with status -1 and the signal's number, and one that
// exited by itself with signal 0.
SESSION_EVENT exit_event(double t, int run, int status, int signal, bool finished) {
  SESSION_EVENT e;
  e.kind = EVENT_KIND::EXIT;
  e.t = t;
  e.run = run;
  e.status = status;
  e.signal = signal;
  e.finish_called = finished;
  return e;
}

// A count of 1 brings out the singular "process" in the message, and the text must reappear after
// its colon.
SESSION_EVENT leftovers(double t) {
  SESSION_EVENT e;
  e.kind = EVENT_KIND::LEFTOVERS;
  e.t = t;
  e.count = 1;
  e.text = "77 (sleep 100)";
  return e;
}

}  // namespace

TEST(RunChecks, ProblemsAClientWouldSee) {
  // Ends those cases that should pass the final checks or fail before them. Its run number 2 does
  // not matter in cases with one start, as the check does not read the run of an exit event.
  const SESSION_EVENT finished = exit_event(9, 2, 0, 0, true);
  struct Case {
    const char* what;
    std::vector<SESSION_EVENT> events;
    // The whole expected message; empty when the record must pass.
    const char* problem;
  };
  // Each failing record is built so that the intended check is the first to fire. Where the
  // checkpoint goes back from 3.0 to 1.0, the CPU time still rises to 3.5, so the check before it
  // stays quiet. Others sit near a limit: 2.49 after 2.5 is a drop of 0.01, within the tolerance
  // of 0.011, and a report at 3.9s comes just before a suspend at 1.5s has settled at 4.0s, so its
  // rise to 0.35 is allowed.
  const Case cases[] = {
      {"a quit and a restart that goes on",
       {start(0, 1), status(1, 0.2, 1.0, 0.5), status(2, 0.4, 2.0, 2.0), action(2.5, "quit"),
        exit_event(3, 1, 0, 0, false), start(4, 2), status(5, 0.35, 2.0, 2.0),
        status(6, 1.0, 3.0, 3.0), finished},
       ""},
      {"the CPU of an earlier run's lost work is not counted again",
       {start(0, 1), status(1, 0.5, 3.0, 2.0), exit_event(2, 1, -1, 9, false), start(3, 2),
        status(4, 0.4, 2.005, 2.0), finished},
       ""},
      {"a fraction that goes back within a start",
       {start(0, 1), status(1, 0.52, 1, 1), status(2, 0.31, 1, 1), finished},
       "fraction done went back from 0.5200 to 0.3100 at 2.0s (run 1)"},
      {"a CPU time that goes back within a start",
       {start(0, 1), status(1, 0.1, 2.5, 0), status(2, 0.2, 2.0, 0), finished},
       "reported CPU time went back from 2.5s to 2.0s at 2.0s (run 1)"},
      {"one clock tick less is no decrease",
       {start(0, 1), status(1, 0.1, 2.5, 0), status(2, 0.2, 2.49, 0), finished},
       ""},
      {"a restart that forgets the checkpointed CPU time",
       {start(0, 1), status(1, 0.5, 3.0, 3.0), exit_event(2, 1, 0, 0, false), start(3, 2),
        status(4, 0.5, 0.2, 0), finished},
       "run 2 reported CPU time 0.2s although 3.0s had been checkpointed at 4.0s (run 2)"},
      {"a checkpoint CPU time that goes back",
       {start(0, 1), status(1, 0.2, 3.0, 3.0), status(2, 0.3, 3.5, 1.0), finished},
       "checkpoint CPU time went back from 3.0s to 1.0s at 2.0s (run 1)"},
      {"progress while suspended",
       {start(0, 1), status(1, 0.2, 1, 0), action(1.5, "suspend"), status(2, 0.3, 1, 0),
        status(4.5, 0.3, 1, 0), status(5.5, 0.4, 1, 0), action(6, "resume"), finished},
       "fraction done rose from 0.3000 to 0.4000 while the job was suspended at 5.5s (run 1)"},
      {"progress just after a suspend, before it reached the task",
       {start(0, 1), status(1, 0.2, 1, 0), action(1.5, "suspend"), status(2, 0.3, 1, 0),
        status(3.9, 0.35, 1, 0), status(4.5, 0.35, 1, 0), action(6, "resume"), status(7, 0.5, 1, 0),
        finished},
       ""},
      {"processes left behind",
       {start(0, 1), status(1, 1, 1, 1), exit_event(3, 1, 0, 0, true), leftovers(5)},
       "1 process of the job still running after the application ended at 5.0s (run 1): 77 "
       "(sleep 100)"},
      {"no finish marker",
       {start(0, 1), status(1, 0.4, 1, 1), exit_event(2, 1, 0, 0, false)},
       "the job did not finish: its last run exited with status 0 without the finish marker"},
      {"a failed task",
       {start(0, 1), exit_event(2, 1, 195, 0, false)},
       "the job did not finish: its last run exited with status 195 (a task failed) without the "
       "finish marker"},
      {"killed last",
       {start(0, 1), exit_event(2, 1, -1, 9, false)},
       "the job did not finish: its last run killed by signal 9 (Killed) without the finish "
       "marker"},
      {"never started", {}, "the application never ran"},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since all of them share the same expectation line.
    SCOPED_TRACE(c.what);
    SESSION_RECORD r;
    // Only the events are filled in, as the check reads nothing else of the record.
    r.events = c.events;
    // Passing true has exit statuses decoded as the wrapper's, which the "(a task failed)" after
    // status 195 depends on.
    EXPECT_EQ(c.problem, client_view_problem(r, true));
  }
}
