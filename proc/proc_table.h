// proc/proc_table.h - the process table as process control reads it: one
// process's record, a process's identity, and the interface through which
// every look at the table and every signal goes.
//
// A pid alone does not name a process: once a process has ended and been
// reaped its pid may be given to another. A PROC_ID adds the start time
// (clock ticks after boot, field 22 of /proc/<pid>/stat), which never
// changes for a process and differs between two processes that held the
// same pid, so a check by PROC_ID never mistakes a newcomer for the
// process it recorded.
//
// Every decision about processes (which belong to a tree, which get which
// signal, how long a tree is given to end) is made over a ProcessTable.
// procfs_table() is the system's: it reads /proc, sends real signals and
// keeps real time. The tests' fake (proc_test_hooks.h) holds a table in
// memory with a clock of its own, so that the same decisions run in
// milliseconds. A recorded identity is checked against a table with
// proc_identity.h.
#pragma once

#include <cstddef>
#include <vector>

inline constexpr std::size_t PROC_COMMAND_LEN = 256;

/// One process as recorded: pid and start time.
struct PROC_ID {
  int pid = 0;
  unsigned long long start_time = 0;  // clock ticks after boot
  bool operator==(const PROC_ID&) const = default;
};

/// One process as the table shows it: the fields of its stat line that
/// process control reads.
struct PROC_STAT {
  int pid = 0;
  int ppid = 0;
  int pgrp = 0;
  int session = 0;
  char state = '?';  // 'T' stopped; 'Z' (zombie) and 'X' (dead): ended
  unsigned long long start_time = 0;
  int threads = 0;
  long nice = 0;
  unsigned long page_faults = 0;        // major faults
  double user_time = 0;                 // CPU seconds in user mode
  double kernel_time = 0;               // CPU seconds in the kernel
  double children_cpu = 0;              // user + kernel seconds of its waited-for children
  double virtual_size = 0;              // bytes
  double resident_size = 0;             // bytes
  char command[PROC_COMMAND_LEN] = {};  // the command name

  /// User plus kernel seconds of the process itself.
  double cpu() const noexcept { return user_time + kernel_time; }
  /// True once the process has ended (it waits to be reaped, or is going).
  bool ended() const noexcept { return state == 'Z' || state == 'X'; }
  PROC_ID id() const noexcept { return PROC_ID{pid, start_time}; }
};

/// Parses one "/proc/<pid>/stat" line of 'len' bytes (not necessarily
/// NUL-terminated) into 'out'. The command name (field 2) is the text
/// between the first "(" and the last ")": a name may itself hold blanks
/// and parentheses, so the other fields are counted from the last ")".
/// Times are converted from clock ticks to seconds, the resident size from
/// pages to bytes. Returns false when the line is malformed or ends before
/// field 24 (the resident size).
bool parse_proc_stat(const char* line, std::size_t len, PROC_STAT& out) noexcept;

/// The process table: where process control looks processes up and how it
/// signals them.
class ProcessTable {
 public:
  virtual ~ProcessTable() = default;

  /// The process on whose behalf the table is read: "the caller" of the
  /// walks over its own descendants.
  virtual int self() noexcept = 0;
  /// Reads process 'pid' (an ended one included); false when there is
  /// none.
  virtual bool read(int pid, PROC_STAT& out) noexcept = 0;
  /// True when children() lists each process's children; otherwise the
  /// walks find children in one list_all().
  virtual bool lists_children() noexcept = 0;
  /// Appends the children of the process 'p' (its record as read), in any
  /// order. False when it is gone.
  virtual bool children(const PROC_STAT& p, std::vector<int>& out) noexcept = 0;
  /// Appends every process; processes that end while the table is read
  /// are left out. False when the table cannot be read at all.
  virtual bool list_all(std::vector<PROC_STAT>& out) noexcept = 0;
  /// Sends 'sig' to the process 'pid', or to the process group -pid when
  /// 'pid' is negative. Returns 0, or -1 when it could not be sent.
  virtual int send_signal(int pid, int sig) noexcept = 0;
  /// Seconds on a clock that never goes back.
  virtual double now() noexcept = 0;
  /// Lets 'seconds' pass.
  virtual void pause(double seconds) noexcept = 0;
};

/// The system's table: /proc, kill() and the steady clock. Its self() is
/// the calling process. Safe to use from several threads at once.
ProcessTable& procfs_table() noexcept;
