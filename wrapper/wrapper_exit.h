// wrapper/wrapper_exit.h - the wrapper's one way to end.
//
// The driver decides how a job ends and says so in a WRAPPER_END; the
// program's main hands it to wrapper_exit. No other code of the wrapper
// ends the process: a step that finds the job cannot go on prints its
// message and returns a result, and the driver turns that into an end. (The
// archive writer's own fatal exits, inside the archive code, stay its own.)
#pragma once

#include <string>

/// Exit status when the wrapper's own step failed: a task's program is
/// missing, the checkpoint names more tasks than the job has, an output
/// pattern does not compile, or an archive step failed.
inline constexpr int EXIT_WRAPPER_FAILED = 1;
/// Exit status when the wrapper's command line cannot be used.
inline constexpr int EXIT_USAGE = 2;
/// Exit status when a task ended with a non-zero status.
inline constexpr int EXIT_TASK_FAILED = 195;

/// The two ways the process can end.
enum class END_WAY {
  FINISH,  // the runtime's finish: fraction done 1, the finish marker on
           // status 0, the slot's lock file released
  PLAIN,   // a plain exit: the standard streams flushed, nothing else (no
           // finish marker, no exit handlers; the timer thread may run)
};

/// How the wrapper ends, as the driver decided.
struct WRAPPER_END {
  int status = 0;                // exit status (taken modulo 256 by the system)
  END_WAY way = END_WAY::PLAIN;  // through the runtime's finish or plainly
  std::string message;           // the last log lines, each without its prefix
                                 // and ending in a line feed; empty: none
};

/// Ends the wrapper as 'end' says: writes its message as log lines (each
/// with its prefix) when it has one, stops the daemons that still run (no
/// daemon outlives the wrapper, whatever the way out; after a job's normal
/// end they are already stopped and this does nothing), then ends through
/// the runtime's finish with end.status, or flushes the standard streams
/// and exits with it.
[[noreturn]] void wrapper_exit(const WRAPPER_END& end) noexcept;
