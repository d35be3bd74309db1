// client/run_outcome.h - how one run of the application ended, and what
// that means in words.
#pragma once

#include <string>

/// How a run of the application ended.
struct RUN_OUTCOME {
  int exit_code = -1;           // exit status, or -1 when killed by a signal
  int signal = 0;               // the signal that killed it, or 0
  bool finish_called = false;   // "kavri_finish_called" was left
  bool temporary_exit = false;  // "kavri_temporary_exit" was left
  int temporary_delay = 0;
  std::string temporary_reason;
};

/// Reads the marker files that an ended run left in 'slot' into 'out'.
void read_markers(const std::string& slot, RUN_OUTCOME& out);

/// Fills the exit fields of 'out' from a raw wait status.
void set_wait_status(int wait_status, RUN_OUTCOME& out);

/// The end in words: "exited with status 195 (a task failed)", "killed by
/// signal 9 (Killed)". The runtime's own statuses (crash, abort) and error
/// codes (an exit status of 256 minus the code) are decoded for every
/// application; 'wrapper' adds the meanings of the wrapper's statuses.
std::string describe_exit(const RUN_OUTCOME& o, bool wrapper);

/// True when the job stopped without finishing and a client would start it
/// again: no finish marker, and it exited with 0 (quit, lost client,
/// temporary exit) or was killed by a signal, unless the client aborted it.
bool run_unfinished(const RUN_OUTCOME& o, bool abort_sent);
