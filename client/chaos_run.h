// client/chaos_run.h - the chaos test: does a job's result survive the
// interruptions of a volunteer's computer?
//
// One uninterrupted reference run, then N runs of the same job, each in a
// slot of its own and interrupted as the plan of its seed says (run i of
// seed S follows the plan of seed S + i - 1, so "--chaos 1 --seed S+i-1"
// runs it again alone). After each run its results are compared with the
// reference's, and its record is checked for what a client would see go
// wrong. One line per run and a summary are printed; the slots, their
// results and (with --events, --report) the log and the picture of every
// run are kept.
#pragma once

#include <vector>

#include "client/chaos_plan.h"
#include "client/output_compare.h"
#include "client/slot_session.h"

struct CHAOS_OPTIONS {
  int runs = 0;                   // interrupted runs after the reference
  unsigned long long seed = 0;    // the first run's seed
  std::vector<CHAOS_KIND> kinds;  // the interruptions allowed
  COMPARE_SPEC compare;           // which results, compared how (archives filled in here)
};

/// Runs the chaos test of the job of 'base' (its slot directory, when
/// given, is the directory that receives the runs' slots; it must be new
/// or empty). Returns 0 when every run matched the reference and passed
/// the checks, 1 when one did not or the reference itself failed, 2 when
/// the test could not be run (the reason on standard error), or 128 + the
/// signal number when SIGINT or SIGTERM ended it.
int run_chaos(const SLOT_OPTIONS& base, const CHAOS_OPTIONS& chaos) noexcept;
