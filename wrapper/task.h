// wrapper/task.h - one task or daemon of the job description.
//
// A TASK is filled from one "task" element of "job.xml" by TASK::parse and
// then copied by value into the driver's lists (job_file.h). The fields
// after command_line are run-time bookkeeping of the task's process; the
// operations that start, watch and stop that process live beside the
// driver.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "lib/xml_parser.h"
#include "proc/proc_table.h"
#include "wrapper/guardian.h"

struct JOB_NOTES;

/// Size of the buffers that hold exec_dir, setenv and command_line texts,
/// before and after macro substitution (at most 8191 characters).
inline constexpr int JOB_TEXT_LEN = 8192;

/// Seconds that a task's processes, and the daemons, get to obey the
/// termination signal before the wrapper stops waiting for them.
inline constexpr double KILL_GRACE_SECONDS = 10;

/// Result of TASK::run when the task's program does not exist (or its
/// application text is too long to name it), after "application <path>
/// missing" was printed. Not an error code of the error table: the wrapper
/// ends with a plain exit and status EXIT_WRAPPER_FAILED for it.
inline constexpr int TASK_PROGRAM_MISSING = 1;

/// Result of TASK::parse when a weight or time limit is not a finite
/// number of 0 or more (NaN would make the reported fraction NaN, a
/// negative weight would make it run backwards, a negative limit would
/// kill the task at its first poll). Not an error code of the error table:
/// the job file is refused with ERR_XML_PARSE for it.
inline constexpr int TASK_VALUE_REFUSED = 2;

struct TASK {
  std::string application;            // logical name, or a path beginning with "$PROJECT_DIR"
  std::string exec_dir;               // directory to change to; empty: the slot directory
  std::vector<std::string> env_vars;  // "NAME=value" entries, in file order
  std::string stdin_filename;         // logical names; empty: not redirected
  std::string stdout_filename;
  std::string stderr_filename;
  std::string checkpoint_filename;      // its modification time marks a checkpoint
  std::string fraction_done_filename;   // the task writes its fraction done here
  std::string command_line;             // the program's arguments as one line
  double weight = 1.0;                  // share of the job this task represents
  bool daemon = false;                  // runs beside the tasks, stopped at the end
  bool append_cmdline_args = false;     // the wrapper's arguments go after command_line
  bool multi_process = false;           // suspend and resume act on all descendants
  double max_tree_cpu_time = 0;         // largest process-tree CPU time seen (seconds)
  double exit_cpu_time = 0;             // CPU time when the task ended (seconds)
  double base_cpu_time = 0;             // the job's CPU time when the task started
  bool stopped = false;                 // the task is currently stopped
  double time_limit = 0;                // elapsed seconds after which it is killed; 0: none
  double elapsed_time = 0;              // unsuspended seconds counted by the driver
  pid_t pid = 0;                        // the child process
  struct stat last_checkpoint_stat {};  // checkpoint file status at the last check
  double children_cpu_at_start = 0;     // user CPU of ended children before the fork
  bool first_checkpoint_check = true;   // the checkpoint file has not been examined yet
  unsigned long long start_time = 0;    // the process's start time: with pid, its identity
  bool reaped = false;                  // the process has been waited for (pid may be reused)
  bool ended = false;                   // the process and all it left running have ended
  double ended_cpu = 0;                 // CPU seconds of its processes the wrapper reaped
  std::vector<PROC_ID> members;         // its processes at the last look (job_processes.h)
  GUARDIAN guardian;                    // the process that guards it (guardian.h)

  /// Reads the task's elements after the parser returned the opening "task"
  /// tag, up to and including "/task". Sets the parse defaults first (weight
  /// 1, flags false, time limit 0). Text between elements is reported as
  /// "<prefix> TASK::parse(): unexpected text <text>"; unknown elements are
  /// skipped. Findings (unknown elements, values that do not convert, a
  /// missing application, limits) go to 'notes' (job_notes.h), which also
  /// counts the "unexpected text" lines of the whole job file so that only
  /// the first few are printed; without notes they are logged as
  /// "job.xml:<line>: ..." lines. Returns 0; ERR_XML_PARSE at end of input;
  /// ERR_BUFFER_OVERFLOW when an exec_dir, setenv or command_line text
  /// exceeds 8191 characters as written or after macro substitution
  /// (reported on standard error; the job cannot be run as written);
  /// TASK_VALUE_REFUSED at once when a weight or time limit is not a finite
  /// number of 0 or more. Read for the checker, it goes on to "/task"
  /// whatever it meets and returns 0 there.
  int parse(XML_PARSER& xp, JOB_NOTES* notes = nullptr) noexcept;

  // The task's process (task_process.cpp). All are called from the
  // driver's thread.

  /// Starts the task: deletes an old fraction-done file, finds the program
  /// ("$PROJECT_DIR" in application stands for the init data's project
  /// directory; otherwise the logical name is resolved), appends the
  /// wrapper's arguments argv[1..] when append_cmdline_args is set, and
  /// forks. The child reopens its redirected streams, lowers its priority to
  /// 19, enters exec_dir and execs the program with the split command line
  /// and, when setenv entries exist, only those as its environment.
  /// Returns 0 in the parent (pid set, stopped false, elapsed_time 0);
  /// ERR_FORK if no process could be created; ERR_MALLOC if the
  /// environment vector cannot be made; ERR_BUFFER_OVERFLOW (the task
  /// is not started) if the command line holds more than 254 words or
  /// more than 4095 characters (the wrapper's arguments included);
  /// TASK_PROGRAM_MISSING, after "application <path> missing", when the
  /// program does not exist, or after "application name longer than 255
  /// characters: <text>" when the application text cannot name it. In the
  /// child: a stream that cannot be opened ends it with status 148, an
  /// exec_dir that cannot be entered with 1, a failed exec with 108.
  int run(int argc, char** argv) noexcept;
  /// True when the task has ended: 'status' gets the raw wait status, 0
  /// when the time limit ended it (the task is then killed, with the grace
  /// 'kill_grace_seconds'), or TASK_WAIT_FAILED_STATUS when the wait itself
  /// failed. Whatever the task's own process left running is ended (with
  /// the same grace) before it returns true, so nothing of one task runs
  /// beside the next. Sets exit_cpu_time. False while it runs; never
  /// blocks except for a kill.
  bool poll(int& status, double kill_grace_seconds = KILL_GRACE_SECONDS) noexcept;
  /// Stops (continues) the task's process group and every process of its
  /// tree, and with multi_process also the group and tree of every daemon
  /// that runs; sets (clears) stopped. Nothing else of the wrapper's
  /// descendants is signalled.
  void stop() noexcept;
  void resume() noexcept;
  /// Ends the task's processes: its group and every process of its tree
  /// (what it left running included) get the termination signal, stopped
  /// ones are continued, and while any of them still exists, up to
  /// 'grace_seconds', the wrapper waits; those left are killed with
  /// SIGKILL, and the call returns when all are gone and the task's own
  /// process is reaped. Daemons are not touched. Every kill of a task goes
  /// through here.
  void kill(double grace_seconds = KILL_GRACE_SECONDS) noexcept;
  /// CPU seconds of the task's processes: those running now (with the time
  /// of their ended children they waited for) and those that ended and
  /// were reaped by the wrapper. Never less than an earlier result (kept in
  /// max_tree_cpu_time).
  double cpu_time() noexcept;
  /// The last number in the last 32 bytes of the fraction-done file,
  /// clamped to [0, 1]; 0 when there is no file or no number.
  double fraction_done() noexcept;
  /// True when the checkpoint file's modification time (whole seconds)
  /// differs from the one seen at the previous call; the first look never
  /// counts.
  bool has_checkpointed() noexcept;
  /// Stores in *env a null-terminated vector (malloc'ed, nvars + 1 entries)
  /// pointing at the first nvars env_vars texts; the caller frees the
  /// vector, not the texts.
  void set_up_env_vars(char*** env, int nvars) noexcept;
};
