// client/slot_session.h - one simulated client session around an application.
//
// The session plays the platform's client for one job: it lays out a slot
// directory (or finds the one it set up before, and restarts the job
// there), creates the shared segment, starts the application in the slot,
// sends heartbeats and the timeline's requests, takes the status reports,
// shows progress, and after the application ends reports its exit status
// and marker files, restarting it when asked to. What it saw is kept in a
// SESSION_RECORD. A director (the chaos runs) may act on the session as
// well and decides on restarts.
#pragma once

#include <string>
#include <vector>

#include "client/command_text.h"
#include "client/run_outcome.h"
#include "client/session_record.h"
#include "client/slot_setup.h"
#include "client/timeline.h"

/// Everything a session is told on the command line.
struct SLOT_OPTIONS {
  std::string job_dir;                // the job's files (absolute)
  std::string slot_dir;               // empty: a new directory under $TMPDIR
  std::string output_dir;             // physical home of output files; empty: <slot>.out
  std::string app;                    // the program to start (absolute)
  bool app_is_wrapper = false;        // the wrapper: its exit statuses are decoded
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
  double quit_grace = 5;              // seconds from the quit of an interrupt to the kill
  std::vector<TIMELINE_EVENT> timeline;
  std::string event_log;    // JSON-lines log file; empty: none
  std::string report_file;  // SVG picture of the session; empty: none
  bool keys = false;        // single-key commands from the terminal
  bool live_line = false;   // redraw one progress line in place
  bool quiet = false;       // no progress lines at all
  bool notes = true;        // lines about what happened ("run 1: started ...")
  COMMAND_WORDS command;    // how kavri-slot was started, for the restart hint
};

/// What a director sees of the session at a pass of its loop.
struct SESSION_VIEW {
  double t = 0;              // seconds since the session started
  int run = 0;               // starts of the application in this session
  bool running = false;      // the application is running
  bool suspended = false;    // the client has asked it to suspend
  bool heartbeats = true;    // heartbeats are being sent
  bool have_report = false;  // a status report came since the last start
  double fraction_done = 0;  // the last report's
  double running_time = 0;   // seconds the application ran unsuspended, over all starts
  int checkpoints = 0;       // reported checkpoints and changes of the tasks'
                             // checkpoint files seen so far
  double last_checkpoint_t = -1;
};

/// What a director may do to the session.
class SESSION_CONTROL {
 public:
  virtual ~SESSION_CONTROL() = default;
  virtual const SESSION_VIEW& view() const = 0;
  /// Carries out a client action now; 'how' is logged with it.
  virtual void perform(SLOT_ACTION action, const std::string& how) = 0;
  /// Ends the session: the whole job is killed, nothing restarts; 'why'
  /// is noted.
  virtual void give_up(const std::string& why) = 0;
};

/// Acts on a session beside its timeline and keys.
class SESSION_DIRECTOR {
 public:
  virtual ~SESSION_DIRECTOR() = default;
  /// Called at every pass of the loop.
  virtual void tick(SESSION_CONTROL& session) = 0;
  /// Called when a run ended unfinished: true starts the application again
  /// (after the restart delay) instead of the session's --restart count.
  virtual bool restart(SESSION_CONTROL& session, const RUN_OUTCOME& outcome) = 0;
};

/// Runs the session to its end and returns the status this program exits
/// with: the application's last exit status, 128 + the signal number when a
/// signal ended it or interrupted the session, or 2 when the session could
/// not be set up (the reason is printed on standard error). 'director'
/// (may be null) acts beside the timeline; 'record' (may be null) receives
/// the events; 'slot_out' (may be null) the slot's path.
int run_slot_session(const SLOT_OPTIONS& options, SESSION_DIRECTOR* director = nullptr,
                     SESSION_RECORD* record = nullptr, std::string* slot_out = nullptr) noexcept;

/// The signal (SIGINT or SIGTERM) that interrupted a session of this
/// process, or 0 while none has.
int session_interrupted() noexcept;
