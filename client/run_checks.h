// client/run_checks.h - what a volunteer's client would have seen go wrong
// in a session, judged from its record alone.
//
// A job that survives interruptions ends with the finish marker and exit
// status 0; within each start of the application its fraction done never
// goes back and its reported CPU time never decreases; the CPU time of its
// checkpoints never decreases over the whole session, and a restart goes
// on from the checkpointed CPU time; while it is suspended its fraction
// does not move; and no process of it outlives it.
#pragma once

#include <string>

#include "client/session_record.h"

/// Seconds a suspension takes to reach every process of the job: the
/// wrapper acts on the request at its next poll, once a second.
inline constexpr double SUSPEND_SETTLE_SECONDS = 2.5;

/// A reported CPU time may fall by this much without counting as lower:
/// one tick of the kernel's clock, in which the process table counts.
inline constexpr double CPU_TOLERANCE = 0.011;

/// The first problem of the record, in words ("fraction done went back
/// from 0.52 to 0.31 at 7.2s (run 2)"); empty when there is none.
/// 'wrapper' decodes the exit statuses as the wrapper's.
std::string client_view_problem(const SESSION_RECORD& record, bool wrapper);
