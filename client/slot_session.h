// client/slot_session.h - one simulated client session around an application.
//
// The session plays the platform's client for one job: it lays out a slot
// directory, creates the shared segment, starts the application in the slot,
// sends heartbeats and the timeline's requests, takes the status reports,
// shows progress, and after the application ends reports its exit status
// and marker files, restarting it when asked to.
#pragma once

#include <string>
#include <vector>

#include "client/slot_setup.h"
#include "client/timeline.h"

/// Everything a session is told on the command line.
struct SLOT_OPTIONS {
  std::string job_dir;                // the job's files (absolute)
  std::string slot_dir;               // empty: a new directory under $TMPDIR
  std::string output_dir;             // physical home of output files; empty: <slot>.out
  std::string app;                    // the program to start (absolute)
  std::vector<std::string> app_args;  // its arguments
  std::vector<std::string> outputs;   // logical output names given soft links
  bool sysv = false;                  // a System V segment instead of "kavri_mmap_file"
  bool announce_pid = false;          // put our pid into init_data.xml as client_pid
  bool heartbeats = true;             // send "<heartbeat/>" once a second
  double checkpoint_period = 60;      // seconds, for init_data.xml
  std::string prefs_file;             // global preferences for init_data.xml; empty: defaults
  std::vector<FAKE_GPU> gpus;         // fabricated GPUs for the host record
  int restarts = 0;                   // restarts after a quit, temporary exit or kill
  double restart_delay = 1;           // seconds before a restart
  double give_up_after = 0;           // end the application after this long (0: never)
  std::vector<TIMELINE_EVENT> timeline;
  std::string event_log;   // JSON-lines log file; empty: none
  bool keys = false;       // single-key commands from the terminal
  bool live_line = false;  // redraw one progress line in place
  bool quiet = false;      // no progress lines at all
};

/// How a run of the application ended.
struct RUN_OUTCOME {
  int exit_code = -1;           // exit status, or -1 when killed by a signal
  int signal = 0;               // the signal that killed it, or 0
  bool finish_called = false;   // "kavri_finish_called" was left
  bool temporary_exit = false;  // "kavri_temporary_exit" was left
  int temporary_delay = 0;
  std::string temporary_reason;
};

/// Runs the session to its end and returns the status this program exits
/// with: the application's last exit status, 128 + the signal number when a
/// signal ended it, or 2 when the session could not be set up (the reason is
/// printed on standard error).
int run_slot_session(const SLOT_OPTIONS& options) noexcept;

/// Reads the marker files that an ended run left in 'slot' into 'out'.
void read_markers(const std::string& slot, RUN_OUTCOME& out);
