// client/run_checks.cpp - the checks over a session's record.
#include "client/run_checks.h"

#include <cstdio>

#include "client/progress_display.h"
#include "client/run_outcome.h"

namespace {

// Figures are logged with six decimals.
constexpr double FRACTION_TOLERANCE = 1e-6;

std::string at(double t, int run) {
  char buf[64];
  std::snprintf(buf, sizeof buf, " at %.1fs (run %d)", t, run);
  return buf;
}

std::string fraction(double f) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", f);
  return buf;
}

}  // namespace

// Goes through the events once, in order, and returns at the first problem, so the earliest one is
// reported. How the job ended is judged only after the whole record has passed.
std::string client_view_problem(const SESSION_RECORD& record, bool wrapper) {
  const SESSION_EVENT* last_exit = nullptr;
  int run = 0;
  bool first_report = false;  // the next report is the first of its start
  bool have = false;          // a report of this start came
  double last_fraction = 0, last_cpu = 0;
  // Kept across starts, unlike the fraction and the CPU time, because a checkpoint must outlast a
  // restart. Below 0 means that no status has come yet.
  double checkpoint_cpu = -1;  // the highest checkpoint CPU time reported so far
  bool suspended = false;
  double suspend_t = 0;
  double suspended_fraction = -1;  // the fraction once the suspension has settled
  for (const SESSION_EVENT& e : record.events) {
    switch (e.kind) {
      case EVENT_KIND::START:
        run = e.run;
        first_report = true;
        // A restart goes on from a checkpoint and may report less than the previous run did last,
        // so comparisons with the last report begin anew.
        have = false;
        suspended = false;
        break;
      case EVENT_KIND::ACTION:
        // A repeated suspend does not restart the settling time.
        if (e.text == "suspend" && !suspended) {
          suspended = true;
          suspend_t = e.t;
          suspended_fraction = -1;
        } else if (e.text == "resume") {
          suspended = false;
        }
        break;
      case EVENT_KIND::STATUS:
        // With 3.0s checkpointed, a restart that first reports 0.2s is below 2.989 and has lost
        // time. Only the first report of a start is held against the checkpoint.
        if (first_report && checkpoint_cpu >= 0 &&
            e.current_cpu_time < checkpoint_cpu - CPU_TOLERANCE) {
          return "run " + std::to_string(run) + " reported CPU time " +
                 format_cpu(e.current_cpu_time) + " although " + format_cpu(checkpoint_cpu) +
                 " had been checkpointed" + at(e.t, run);
        }
        first_report = false;
        if (have && e.fraction_done < last_fraction - FRACTION_TOLERANCE) {
          return "fraction done went back from " + fraction(last_fraction) + " to " +
                 fraction(e.fraction_done) + at(e.t, run);
        }
        if (have && e.current_cpu_time < last_cpu - CPU_TOLERANCE) {
          return "reported CPU time went back from " + format_cpu(last_cpu) + " to " +
                 format_cpu(e.current_cpu_time) + at(e.t, run);
        }
        if (checkpoint_cpu >= 0 && e.checkpoint_cpu_time < checkpoint_cpu - CPU_TOLERANCE) {
          return "checkpoint CPU time went back from " + format_cpu(checkpoint_cpu) + " to " +
                 format_cpu(e.checkpoint_cpu_time) + at(e.t, run);
        }
        // After a suspend at 1.5s, reports before 4.0s may still rise. The first one from then on
        // becomes the fixed level for later ones, so small rises add up against it.
        if (suspended && e.t >= suspend_t + SUSPEND_SETTLE_SECONDS) {
          if (suspended_fraction < 0) {
            suspended_fraction = e.fraction_done;
          } else if (e.fraction_done > suspended_fraction + FRACTION_TOLERANCE) {
            return "fraction done rose from " + fraction(suspended_fraction) + " to " +
                   fraction(e.fraction_done) + " while the job was suspended" + at(e.t, run);
          }
        }
        have = true;
        last_fraction = e.fraction_done;
        last_cpu = e.current_cpu_time;
        // Only a higher value replaces the old one, so drops within the tolerance cannot add up:
        // after 3.0, 2.99 passes but 2.98 is reported.
        if (e.checkpoint_cpu_time > checkpoint_cpu) checkpoint_cpu = e.checkpoint_cpu_time;
        break;
      // Surviving processes end the check at once, even when the exit before them was a proper
      // finish.
      case EVENT_KIND::LEFTOVERS:
        return std::to_string(e.count) + " process" + (e.count == 1 ? "" : "es") +
               " of the job still running after the application ended" + at(e.t, run) + ": " +
               e.text;
      case EVENT_KIND::EXIT:
        // Each exit replaces the one before, so an earlier run may quit or be killed without harm.
        // The pointer refers into 'record', which is not changed here.
        last_exit = &e;
        break;
      default:
        break;
    }
  }
  if (last_exit == nullptr) return "the application never ran";
  // Both are needed: status 0 without the marker is still an unfinished job.
  if (!last_exit->finish_called || last_exit->status != 0) {
    RUN_OUTCOME o;
    o.exit_code = last_exit->status;
    o.signal = last_exit->signal;
    return "the job did not finish: its last run " + describe_exit(o, wrapper) +
           (last_exit->finish_called ? "" : " without the finish marker");
  }
  return "";
}
